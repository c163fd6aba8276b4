/*
 * Summarizes the layers beneath a file into flags for flash, encryption, discard and what is
 * unknown, and DriveNotes turns the summaries of several stacks into at most two notes. walk goes
 * depth-first through each layer's below list, carrying whether a layer above encrypts. Only
 * bottom layers set the flash, discard and all-encrypted flags, and first, shared over every top
 * layer, lets the first bottom layer start each all- flag.
 */
#include "quarn/engine/drive_stack.h"

namespace quarn {

namespace {

// Walks every way down from `layer`; `encrypted` tells whether a layer
// above already encrypts.
void walk(const DriveLayer& layer, bool encrypted, DriveSummary& summary, bool& first) {
    if (layer.encrypts == Known::unknown)
        summary.encryptionUnknown = true;
    if (layer.encrypts == Known::yes)
        summary.anyEncryption = true;
    encrypted = encrypted || layer.encrypts == Known::yes;
    // A loop device over an encrypted backing file counts as encryption for everything beneath it.
    if (layer.kind == DriveLayer::Kind::loop && layer.backingEncrypted) {
        summary.anyEncryption = true;
        encrypted = true;
    }
    if (!layer.below.empty()) {
        for (const DriveLayer& under : layer.below)
            walk(under, encrypted, summary, first);
        return;
    }
    // The bottom of this way down: a drive, or a layer with nothing known
    // beneath it.
    const bool flash = layer.kind == DriveLayer::Kind::drive && layer.medium == Medium::flash;
    const bool told = layer.kind == DriveLayer::Kind::drive && layer.medium != Medium::unknown;
    if (!told)
        summary.unknown = true;
    if (flash) {
        summary.anyFlash = true;
        if (!encrypted)
            summary.unencryptedFlash = true;
    }
    if (layer.kind == DriveLayer::Kind::drive && !told && layer.usb == Known::yes &&
        !layer.virtualDisk && !encrypted)
        summary.unencryptedMaybeFlash = true;
    const bool discards = told && layer.discardMax > 0;
    summary.anyDiscard = summary.anyDiscard || discards;
    // Example: a flash drive and then a non-flash drive leave allFlash false.
    summary.allDiscard = (first || summary.allDiscard) && discards;
    summary.allFlash = (first || summary.allFlash) && flash;
    summary.allEncrypted = (first || summary.allEncrypted) && encrypted;
    first = false;
}

}  // namespace

DriveSummary summarize(const DriveStack& stack) {
    DriveSummary summary;
    summary.known = stack.known;
    if (stack.known) {
        bool first = true;
        for (const DriveLayer& layer : stack.top)
            walk(layer, stack.fileEncrypted, summary, first);
        if (stack.top.empty())
            summary.unknown = true;
    }
    // A file encrypted by itself counts as all-encrypted whatever the layers say, even when the
    // stack is not known.
    if (stack.fileEncrypted) {
        summary.anyEncryption = true;
        summary.allEncrypted = true;
    }
    return summary;
}

// Within one stack encrypted wins over flash and flash over maybe-flash; neither flash note is
// kept while some layer's encryption is unknown.
void DriveNotes::add(const DriveStack& stack) {
    const DriveSummary summary = summarize(stack);
    if (summary.allEncrypted)
        encrypted_ = true;
    else if (summary.unencryptedFlash && !summary.encryptionUnknown)
        flash_ = true;
    else if (summary.unencryptedMaybeFlash && !summary.encryptionUnknown)
        maybeFlash_ = true;
}

std::vector<std::string> DriveNotes::notes() const {
    std::vector<std::string> said;
    if (flash_)
        said.emplace_back(kFlashNote);
    else if (maybeFlash_)
        said.emplace_back(kMaybeFlashNote);
    if (encrypted_)
        said.emplace_back(kEncryptedNote);
    return said;
}

}  // namespace quarn
