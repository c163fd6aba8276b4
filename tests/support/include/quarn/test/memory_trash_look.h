// One trash in a MemoryFileSystem, as the window asks the user's trashes:
// its files/ and info/ are the names under them, its cache of folder sizes
// a file beside them. A rewrite of the cache keeps it and sets a copy
// aside, for the run to shred.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/trash.h"
#include "quarn/test/memory_file_system.h"

namespace quarn::test {

class MemoryTrashLook final : public TrashLook {
public:
    // The trash at `trash` ("/t": "/t/files", "/t/info") in `files`.
    MemoryTrashLook(MemoryFileSystem& files, std::string trash)
        : files_(files), trash_(std::move(trash)) {}

    // The items forgetSize() was asked to forget, in order.
    std::vector<std::string> forgotten;

    TrashListing list() override;
    std::optional<TrashPlace> placeOf(const std::string& name) override;
    ForgottenSize forgetSize(const TrashPlace& place) override;
    std::optional<TrashState> now() override;
    std::string pathIn(TrashFolderOf folder, const std::string& name) override;
    void release() override { placed_ = false; }
    void forget() override {}

private:
    // The names directly under the folder `folder`.
    std::vector<std::string> entriesOf(const std::string& folder) const;

    MemoryFileSystem& files_;
    std::string trash_;
    bool placed_ = false;
};

}  // namespace quarn::test
