#pragma once

// Reading compiled resources for the headless dialog manager: a resource file (.res, as a
// resource compiler writes it) and the extended dialog template (DIALOGEX) inside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::win32layer {

constexpr uint16_t kResourceTypeDialog = 5;  // RT_DIALOG

struct Resource {
    uint16_t type = 0;  // ordinal type; named types are not kept
    uint16_t id = 0;    // ordinal name; named resources are not kept
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Reads a compiled resource file. False when the file cannot be read or is malformed.
bool readResourceFile(const std::string& path, std::vector<Resource>& resources);

struct DialogItemTemplate {
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int32_t id = 0;
    uint16_t classOrdinal = 0;  // 0x80 BUTTON ... 0x85 COMBOBOX; 0 when named
    std::string className;      // upper-case name of the ordinal classes
    std::string text;
    uint16_t textOrdinal = 0;  // an ordinal title (e.g. an icon), 0 for text
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    uint16_t version = 0;
    uint16_t signature = 0;
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    bool hasMenu = false;
    bool hasClass = false;  // false: the standard dialog class
    std::string caption;
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    uint8_t italic = 0;
    uint8_t charset = 0;
    std::string typeface;
    std::vector<DialogItemTemplate> items;
};

// Reads an extended dialog template (DIALOGEX). False when it is malformed or not extended.
bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog);

}  // namespace zelquin::win32layer
