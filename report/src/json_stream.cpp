/*
 * Writes JSON to a stream piece by piece, keeping a stack of open arrays and objects so elements
 * can be added one at a time without building the whole document. Inside an object, key() must
 * come before each value. beforeValue() supplies the commas and, in lines layout, a newline before
 * each array element.
 */
#include "quarn/report/json_stream.h"

#include <stdexcept>

namespace quarn::report::detail {

std::string dumped(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JsonStream::beforeValue() {
    if (keyWritten_) {
        keyWritten_ = false;
        return;
    }
    if (open_.empty())
        return;  // the document itself
    Open& array = open_.back();
    if (array.closing != ']')
        throw std::logic_error("a value in an object without its key");
    if (!array.empty)
        out_ << ',';
    // In lines layout, two values come out as "[", "1,", "2" and "]" on four lines, because
    // close() adds the newline before the bracket.
    if (array.layout == Layout::lines)
        out_ << '\n';
    array.empty = false;
}

void JsonStream::open(char opening, char closing, Layout layout) {
    beforeValue();
    out_ << opening;
    open_.push_back({closing, layout});
}

void JsonStream::openObject() { open('{', '}', Layout::packed); }

void JsonStream::openArray(Layout layout) { open('[', ']', layout); }

void JsonStream::key(const std::string& name) {
    if (open_.empty() || open_.back().closing != '}' || keyWritten_)
        throw std::logic_error("a key where none is due");
    Open& object = open_.back();
    if (!object.empty)
        out_ << ',';
    object.empty = false;
    out_ << dumped(Json(name)) << ':';
    keyWritten_ = true;
}

void JsonStream::value(const Json& value) {
    beforeValue();
    out_ << dumped(value);
}

void JsonStream::members(const Json& object) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        key(it.key());
        value(it.value());
    }
}

void JsonStream::close() {
    if (open_.empty() || keyWritten_)
        throw std::logic_error("nothing to close");
    const Open last = open_.back();
    open_.pop_back();
    if (last.layout == Layout::lines)
        out_ << '\n';
    out_ << last.closing;
    if (open_.empty())
        out_ << '\n';
}

void JsonStream::closeTo(std::size_t depth) {
    // A key still waiting for its value gets a null, so the object stays well formed when it is
    // closed.
    if (keyWritten_)
        value(nullptr);
    while (open_.size() > depth)
        close();
}

}  // namespace quarn::report::detail
