// One JSON document written to a stream a piece at a time: the report is
// written while the run goes, and a run of any number of files never holds
// its document whole. The writer knows where in the document it is (which
// containers are open, whether each has a member yet) and writes the
// punctuation between the pieces; each value is dumped whole by the JSON
// library, and nothing dumped is cut or spliced.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace quarn::report {

// Kept in the order its members are made, as the report lists them.
using Json = nlohmann::ordered_json;

namespace detail {

class JsonStream {
public:
    enum class Layout {
        packed,  // the elements one after the other
        lines,   // each element, and the closing bracket, on a line of its own
    };

    explicit JsonStream(std::ostream& out) : out_(out) {}

    // An object or array where a value is due, left open.
    void openObject();
    void openArray(Layout layout = Layout::packed);
    // The key of the next member of the object open.
    void key(const std::string& name);
    // A value where one is due: the value of the key just written, the next
    // element of the array open, or the whole document.
    void value(const Json& value);
    // Each member of `object`, as key() and value() write them.
    void members(const Json& object);
    // Closes the innermost object or array; the document, when that was
    // the last, with its line's end.
    void close();
    // How many objects and arrays are open.
    std::size_t depth() const { return open_.size(); }
    // Ends what was left open above `depth` when a piece could not be
    // written whole: a key without its value gets null, then each object
    // and array is closed. The document stays JSON.
    void closeTo(std::size_t depth);

private:
    struct Open {
        char closing;
        Layout layout;
        bool empty = true;
    };
    void beforeValue();
    void open(char opening, char closing, Layout layout);

    std::ostream& out_;
    std::vector<Open> open_;
    bool keyWritten_ = false;  // a key waits for its value
};

// `value` as compact JSON; bytes that are not UTF-8 in a string are
// written as U+FFFD.
std::string dumped(const Json& value);

}  // namespace detail
}  // namespace quarn::report
