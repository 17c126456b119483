#include <csv.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "filter/KeepParsers.h"
#include "frames/Frame.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

constexpr const char* kHeader = "frame,x,y,width,height";

struct Record {
    int64_t line = 0;                                // where the record starts
    std::vector<std::optional<std::string>> fields;  // nullopt: empty and unquoted
};

// What libcsv's callbacks collect: the records completed, handled once csv_parse returns
// (the callbacks run inside C code, so they throw nothing).
struct Collector {
    Record current;
    std::vector<Record> done;
    int64_t line = 0;  // the line being fed
    bool open = false; // a record has begun

    static void field(void* data, size_t size, void* self) {
        auto& c = *static_cast<Collector*>(self);
        if (data) c.current.fields.emplace_back(std::string(static_cast<const char*>(data), size));
        else c.current.fields.emplace_back(std::nullopt);
    }
    static void record(int, void* self) {
        auto& c = *static_cast<Collector*>(self);
        c.done.push_back(std::move(c.current));
        c.current = Record{};
        c.open = false;
    }
};

bool blank(const char* begin, const char* end) {
    for (const char* p = begin; p != end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

// The end of the line that starts at `p`: after its LF, CRLF or lone CR, or the text's end.
const char* lineEnd(const char* p, const char* end) {
    for (; p != end; ++p) {
        if (*p == '\n') return p + 1;
        if (*p == '\r') return p + 1 != end && p[1] == '\n' ? p + 2 : p + 1;
    }
    return end;
}

std::string trimmedField(const std::optional<std::string>& field) {
    if (!field) return "";
    const size_t begin = field->find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return field->substr(begin, field->find_last_not_of(" \t") - begin + 1);
}

// Where a line reads as one field holding semicolons or tabs, the file was written with
// another separator (a spreadsheet's export in many languages): the message says so.
std::string separatorHint(const Record& record) {
    if (record.fields.size() != 1 || !record.fields[0]) return "";
    const std::string& field = *record.fields[0];
    if (field.find(';') != std::string::npos) return " (its fields are separated by semicolons: use commas)";
    if (field.find('\t') != std::string::npos) return " (its fields are separated by tabs: use commas)";
    return "";
}

class CsvBoxes {
public:
    explicit CsvBoxes(const std::string& path) : path_(path) {}

    void take(Record& record) {
        // A line of spaces alone is a record of one empty field: skipped, as blank lines are.
        if (record.fields.size() == 1 && !record.fields[0]) return;
        const std::string where = path_ + ":" + std::to_string(record.line);
        if (!header_) {
            std::string joined;
            for (const auto& f : record.fields) {
                if (!joined.empty()) joined += ',';
                joined += trimmedField(f);
            }
            if (joined != kHeader)
                throw Error(where + ": the first line must be the header " + std::string(kHeader) +
                            separatorHint(record));
            header_ = true;
            return;
        }
        if (record.fields.size() != 5)
            throw Error(where + ": " + std::to_string(record.fields.size()) + " columns where " + kHeader + " needs 5" +
                        separatorHint(record));
        std::string fields[5];
        for (size_t i = 0; i < 5; ++i) fields[i] = record.fields[i].value_or("");
        boxes_.add(makeKeepBox(where, fields));
    }

    KeepBoxes finish(int64_t lines) {
        if (!header_) throw Error(path_ + ":1: the file is empty; it needs the header " + std::string(kHeader));
        if (boxes_.empty()) throw Error(path_ + ":" + std::to_string(lines) + ": no box follows the header");
        return std::move(boxes_);
    }

private:
    const std::string& path_;
    bool header_ = false;
    KeepBoxes boxes_;
};

// The longest field read: a number needs a few dozen bytes.
constexpr size_t kMaxField = size_t(64) << 10;

// libcsv's field buffer, refused past one block: csv_parse then fails with CSV_ENOMEM.
void* boundedRealloc(void* buffer, size_t size) { return size > kMaxField ? nullptr : std::realloc(buffer, size); }

// Owns libcsv's parser.
struct Parser {
    csv_parser p{};
    Parser() {
        // Strict: a stray quote or a quoted field left open is an error, not guessed at.
        if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL) != 0) throw std::bad_alloc();
        // The field buffer grows by a block at a time (128 bytes by default, which copies a
        // long field over and over); a field never needs more than one.
        csv_set_blk_size(&p, kMaxField);
        csv_set_realloc_func(&p, boundedRealloc);
    }
    ~Parser() { csv_free(&p); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

}  // namespace

KeepBoxes parseKeepCsv(const std::string& path, const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) p += 3;  // a spreadsheet's byte order mark
    Parser parser;
    Collector collect;
    CsvBoxes boxes(path);
    auto refuse = [&] {
        const std::string where = path + ":" + std::to_string(collect.open ? collect.current.line : collect.line);
        if (csv_error(&parser.p) == CSV_ENOMEM) throw Error(where + ": a field is longer than 64 KiB");
        throw Error(where + ": not valid CSV (" + csv_strerror(csv_error(&parser.p)) +
                    "; a field with a quote in it is quoted whole, its quotes doubled)");
    };
    // Line by line, so that each record knows the line it starts on.
    while (p != end) {
        const char* next = lineEnd(p, end);
        ++collect.line;
        if (!collect.open && !blank(p, next)) {
            collect.open = true;
            collect.current.line = collect.line;
        }
        if (csv_parse(&parser.p, p, size_t(next - p), Collector::field, Collector::record, &collect) !=
            size_t(next - p))
            refuse();
        for (Record& record : collect.done) boxes.take(record);
        collect.done.clear();
        if ((collect.line & 0xfff) == 0) throwIfInterrupted();
        p = next;
    }
    if (csv_fini(&parser.p, Collector::field, Collector::record, &collect) != 0) refuse();
    for (Record& record : collect.done) boxes.take(record);
    return boxes.finish(std::max<int64_t>(collect.line, 1));
}

}  // namespace zelquin::cli
