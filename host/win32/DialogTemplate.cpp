// Reading compiled resources (see DialogTemplate.h).

#include "DialogTemplate.h"

#include <fstream>
#include <iterator>

#include "Win32Layer.h"

namespace zelquin::win32layer {

namespace {

// Turns the bytes of a compiled resource file into resource entries, and the bytes of one extended
// dialog template into a struct. Both parsers walk their input front to back through a
// bounds-checked cursor whose failure flag, once set, stays set. A number read after a failure
// gives zero, so the parsers read runs of fields and test the flag at a few checkpoints. The order
// of the reads is the format itself: one added, dropped or moved shifts everything behind it.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    size_t offset() const { return offset_; }
    void seek(size_t offset) {
        // The end itself is a valid position. As offset_ never passes size_, the subtraction size_
        // - offset_ in the bounds checks cannot wrap around.
        if (offset > size_) ok_ = false;
        else offset_ = offset;
    }
    // Rounds up from the start of the data: 5 becomes 8, and 8 stays. Padding must be present even
    // at the end: at offset 6 of 6 bytes the target 8 lies outside and the reader fails.
    void alignTo4() { seek((offset_ + 3) & ~size_t(3)); }
    uint8_t u8() { return uint8_t(read(1)); }
    uint16_t u16() { return uint16_t(read(2)); }
    uint32_t u32() { return uint32_t(read(4)); }
    std::vector<uint8_t> bytes(size_t count) {
        // Checked before anything is allocated, so an oversized length field costs no memory.
        if (count > size_ - offset_) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> out(data_ + offset_, data_ + offset_ + count);
        offset_ += count;
        return out;
    }
    // A zero-terminated UTF-16 text, narrowed (code units above 0xFF become '?').
    std::string text() {
        std::string out;
        for (;;) {
            const uint16_t unit = u16();
            // Running out of data ends the text too; the caller gets the part read so far and
            // learns of the failure from ok().
            if (!ok_ || unit == 0) return out;
            out.push_back(unit <= 0xFF ? char(unit) : '?');
        }
    }
    // A name-or-ordinal field: 0 = none, 0xFFFF then an ordinal, else a text.
    void nameOrOrdinal(bool& present, uint16_t& ordinal, std::string& name) {
        const uint16_t first = u16();
        present = first != 0;
        ordinal = 0;
        name.clear();
        if (first == 0) return;
        if (first == 0xFFFF) {
            ordinal = u16();
            return;
        }
        // The unit just read is already the first character of the text, so it is given back for
        // text() to read again.
        offset_ -= 2;
        name = text();
    }

private:
    uint32_t read(size_t count) {
        if (!ok_ || count > size_ - offset_) {
            ok_ = false;
            return 0;
        }
        uint32_t value = 0;
        // Assembles little-endian values on any host: the bytes 0x34 0x12 give 0x1234.
        for (size_t i = 0; i < count; ++i) value |= uint32_t(data_[offset_ + i]) << (8 * i);
        offset_ += count;
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

std::string ordinalClassName(uint16_t ordinal) {
    switch (ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return "";
    }
}

// Changes ASCII letters only, independent of the locale; other bytes pass through.
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

bool readResourceFile(const std::string& path, std::vector<Resource>& resources) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    Reader reader(bytes.data(), bytes.size());
    // Cleared only once the file is open: a missing file leaves the caller's list alone, while a
    // malformed one leaves the entries read before the error.
    resources.clear();
    while (reader.ok() && reader.offset() < bytes.size()) {
        const size_t start = reader.offset();
        const uint32_t dataSize = reader.u32();
        const uint32_t headerSize = reader.u32();
        bool typePresent = false, namePresent = false;
        uint16_t type = 0, id = 0;
        std::string typeName, name;
        reader.nameOrOrdinal(typePresent, type, typeName);
        reader.nameOrOrdinal(namePresent, id, name);
        reader.alignTo4();
        reader.u32();  // data version
        reader.u16();  // memory flags
        const uint16_t language = reader.u16();
        reader.u32();  // version
        reader.u32();  // characteristics
        // headerSize counts from the entry's start, the two size fields included. It may exceed
        // what was read here, and the seek then skips the rest, but a smaller one would move the
        // reader back into the header.
        if (!reader.ok() || headerSize < reader.offset() - start) return false;
        reader.seek(start + headerSize);
        std::vector<uint8_t> data = reader.bytes(dataSize);
        if (!reader.ok()) return false;
        // A named type or name leaves its ordinal at 0, so this drops named entries as well as
        // those whose ordinal is 0.
        if (type != 0 && id != 0) resources.push_back({type, id, language, std::move(data)});
        reader.alignTo4();
    }
    return reader.ok();
}

bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog) {
    Reader reader(data, size);
    dialog = DialogTemplate();
    dialog.version = reader.u16();
    dialog.signature = reader.u16();
    if (!reader.ok() || dialog.version != 1 || dialog.signature != 0xFFFF) return false;
    dialog.helpId = reader.u32();
    dialog.exStyle = reader.u32();
    dialog.style = reader.u32();
    const uint16_t itemCount = reader.u16();
    // Coordinates are signed: 0xFFFF becomes -1.
    dialog.x = int16_t(reader.u16());
    dialog.y = int16_t(reader.u16());
    dialog.cx = int16_t(reader.u16());
    dialog.cy = int16_t(reader.u16());
    uint16_t ordinal = 0;
    std::string name;
    // For the menu and the class only their presence is kept; the reads are still needed to get
    // past fields of variable length.
    reader.nameOrOrdinal(dialog.hasMenu, ordinal, name);
    reader.nameOrOrdinal(dialog.hasClass, ordinal, name);
    dialog.caption = reader.text();
    // The font fields exist only under this style bit; reading them without it would consume the
    // first item's bytes.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = reader.u16();
        dialog.weight = reader.u16();
        dialog.italic = reader.u8();
        dialog.charset = reader.u8();
        dialog.typeface = reader.text();
    }
    for (uint16_t i = 0; i < itemCount && reader.ok(); ++i) {
        // Items start on a 4-byte boundary counted from the start of the template, so data must
        // point at its first byte.
        reader.alignTo4();
        DialogItemTemplate item;
        item.helpId = reader.u32();
        item.exStyle = reader.u32();
        item.style = reader.u32();
        item.x = int16_t(reader.u16());
        item.y = int16_t(reader.u16());
        item.cx = int16_t(reader.u16());
        item.cy = int16_t(reader.u16());
        item.id = int32_t(reader.u32());
        bool present = false;
        reader.nameOrOrdinal(present, item.classOrdinal, item.className);
        // Either way the name ends up in upper case, so later comparisons with names such as
        // "EDIT" work for both forms. An unlisted ordinal gives an empty name.
        item.className = item.classOrdinal ? ordinalClassName(item.classOrdinal)
                                           : upperCase(item.className);
        reader.nameOrOrdinal(present, item.textOrdinal, item.text);
        const uint16_t extra = reader.u16();
        item.creationData = reader.bytes(extra);
        dialog.items.push_back(std::move(item));
    }
    return reader.ok();
}

}  // namespace zelquin::win32layer
