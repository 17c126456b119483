#pragma once

// The two forms of a --keep file, each turned into boxes (KeepBoxes.cpp reads the file and
// checks the numbers; these read the form).

#include <string>

#include "filter/KeepBoxes.h"

namespace zelquin::cli {

// A box from its five fields as written (frame, x, y, width, height); Error names `where`.
KeepBox makeKeepBox(const std::string& where, const std::string fields[5]);

// At most the first few dozen characters of a value a file gave, for an error message.
std::string excerpt(const std::string& text);

// CSV as RFC 4180 has it (quoted fields, CRLF or LF, a leading byte order mark), through
// libcsv: the header frame,x,y,width,height, then one box per record.
KeepBoxes parseKeepCsv(const std::string& path, const std::string& text);

// A JSON report whose objects marked "keep": true are the boxes; nesting is bounded while
// the text is parsed.
KeepBoxes parseKeepJson(const std::string& path, const std::string& text);

}  // namespace zelquin::cli
