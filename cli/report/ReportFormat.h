#pragma once

#include <optional>
#include <string>

namespace zelquin::cli {

enum class ReportFormat { Json, Csv, Html };

// The format a report name asks for by its extension (any case), none for another one.
std::optional<ReportFormat> reportFormatOf(const std::string& path);

}  // namespace zelquin::cli
