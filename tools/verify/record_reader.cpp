/*
 * Reads run.json in a single SAX pass with RecordEvents. That pass keeps the root's "format",
 * "tool" and "ending" and turns each entry of "files" into a RecordedFile as soon as it closes.
 * ReadFields then judges the format, tool and ending, and ReadFiles takes the file list only when
 * exactly one "files" array was seen. Nesting too deep, text that is not JSON or a root that is
 * not an object ends the read before any field is used.
 */
#include "verify/record_reader.h"

namespace {

using Json = nlohmann::json;

bool IsOneOf(const std::string& key, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (key == name)
            return true;
    }
    return false;
}

// A "missing": true entry needs only its path. Otherwise size must be an unsigned integer and
// sha256 a string that passes IsSha256Hex. A field that held a container arrives as an empty
// object and fails these type tests.
bool EntryToFile(const Json& entry, RecordedFile* file)
{
    if (!PathFromJson(entry, &file->path))
        return false;
    const auto missing = entry.find("missing");
    if (missing != entry.end()) {
        if (!missing->is_boolean())
            return false;
        file->missing = missing->get<bool>();
        if (file->missing)
            return true;  // vanished between the listing and its hash: no size, no digest
    }
    const auto size = entry.find("size");
    const auto sha256 = entry.find("sha256");
    if (size == entry.end() || !size->is_number_unsigned() || sha256 == entry.end() || !sha256->is_string())
        return false;
    file->size = size->get<uint64_t>();
    file->sha256 = sha256->get<std::string>();
    return IsSha256Hex(file->sha256);
}

// Takes what the check needs straight from the parser's events: the root's
// "format", "tool" and "ending", and the few fields of each entry of
// "files". Nothing else of the record (steps, cycles...) is ever held, and
// nesting deeper than kMaxRecordDepth stops the parse before it is built.
class RecordEvents : public nlohmann::json_sax<Json> {
public:
    Json fields = Json::object();
    std::vector<RecordedFile> files;
    size_t not_files = 0;     // members of "files" that are no file entry
    // Arrays opened under the root's "files" key; a repeated key gives 2, and ReadFiles then finds
    // no single list.
    int file_lists = 0;
    bool root_is_object = false;
    bool too_deep = false;
    // The byte offset the parser reports for its error.
    size_t error_at = 0;

    bool null() override { return Value(Json()); }
    bool boolean(bool v) override { return Value(Json(v)); }
    bool number_integer(number_integer_t v) override { return Value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Value(Json(v)); }
    bool string(string_t& v) override { return Value(Json(v)); }
    bool binary(binary_t&) override { return Value(Json()); }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override
    {
        key_ = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        error_at = position;
        return false;
    }

private:
    int depth_ = 0;  // containers open
    bool in_files_ = false, in_entry_ = false;
    std::string key_;
    Json entry_;

    bool InEntryField() const
    {
        return in_entry_ && IsOneOf(key_, {"path", "path_hex", "size", "sha256", "missing"});
    }
    bool Value(Json value)
    {
        // key_ is the last key seen at any level. At depth 1 only the four root keys are kept, a
        // later duplicate overwriting the earlier one. A scalar directly in the files list counts
        // as no file.
        if (depth_ == 1 && root_is_object && IsOneOf(key_, {"format", "tool", "ending", "files"}))
            fields[key_] = std::move(value);
        else if (depth_ == 2 && in_files_)
            ++not_files;
        else if (depth_ == 3 && InEntryField())
            entry_[key_] = std::move(value);
        return true;
    }
    bool Open(bool object)
    {
        // The limit is tested before the increment, so at most kMaxRecordDepth containers are ever
        // open. Returning false aborts sax_parse.
        if (depth_ == kMaxRecordDepth) {
            too_deep = true;
            return false;
        }
        ++depth_;
        if (depth_ == 1) {
            root_is_object = object;
        } else if (depth_ == 2 && root_is_object && key_ == "files") {
            in_files_ = !object;
            file_lists += object ? 0 : 1;
            fields[key_] = object ? Json::object() : Json::array();
        } else if (depth_ == 3 && in_files_) {
            in_entry_ = object;
            entry_ = Json::object();
            not_files += object ? 0 : 1;
        } else if (depth_ == 4 && InEntryField()) {
            entry_[key_] = Json::object();  // a field of the wrong type
        }
        return true;
    }
    // Each entry is made a file as soon as it ends, so that no more than one
    // is ever held as JSON.
    bool Close()
    {
        // depth_ is still that of the closing container here: 3 closes an entry and 2 ends the
        // files list. Clearing in_files_ for any other depth-2 container does no harm.
        if (depth_ == 3 && in_entry_) {
            RecordedFile file;
            if (EntryToFile(entry_, &file))
                files.push_back(std::move(file));
            else
                ++not_files;
            in_entry_ = false;
        } else if (depth_ == 2) {
            in_files_ = false;
        }
        --depth_;
        return true;
    }
};

// The record's tool and ending; false when it is no record of this format.
bool ReadFields(const Json& fields, RunRecord* record, Problems* problems)
{
    const auto format = fields.find("format");
    // A wrong or absent format stops here, before tool and ending are examined, so the record
    // stays unread.
    if (format == fields.end() || !format->is_number_integer() || format->get<int64_t>() != kRecordFormat) {
        problems->Add("run.json: not a run record of format 1; not read");
        return false;
    }
    const auto tool = fields.find("tool");
    // Tool and ending are tested separately, so both faults are reported. The record counts as
    // read only when both are known.
    if (tool != fields.end() && tool->is_string() && IsToolName(tool->get<std::string>()))
        record->tool = tool->get<std::string>();
    else
        problems->Add("run.json: names no tool of logtrawler");
    const auto ending = fields.find("ending");
    if (ending != fields.end() && ending->is_string() && ParseRunEnding(ending->get<std::string>(), &record->ending))
        record->ending_text = ending->get<std::string>();
    else
        problems->Add("run.json: names no ending a run has");
    return !record->tool.empty() && !record->ending_text.empty();
}

void ReadFiles(RecordEvents& events, RunRecord* record, Problems* problems)
{
    const auto files = events.fields.find("files");
    // Requires one array opened under "files" and the stored value to be an array. For example,
    // "files": {} gives file_lists 0. This runs even when ReadFields returned false.
    record->has_files = events.file_lists == 1 && files != events.fields.end() && files->is_array();
    if (!record->has_files) {
        problems->Add("run.json: has no single list of files");
        return;
    }
    record->files = std::move(events.files);
    if (events.not_files > 0)
        problems->Add("run.json: entries of its files that are no file: " + std::to_string(events.not_files));
}

}  // namespace

RunRecord ReadRunRecord(const std::string& text, Problems* problems)
{
    RecordEvents events;
    RunRecord record;
    const bool parsed = Json::sax_parse(text, &events);
    // Tested before parsed because the depth stop also makes sax_parse return false; otherwise a
    // deep record would be reported as not JSON.
    if (events.too_deep) {
        problems->Add("run.json: nested deeper than " + std::to_string(kMaxRecordDepth) + " levels; not read");
        return record;
    }
    if (!parsed) {
        problems->Add("run.json: not JSON (at byte " + std::to_string(events.error_at) + "); not read");
        return record;
    }
    if (!events.root_is_object) {
        problems->Add("run.json: not a JSON object; not read");
        return record;
    }
    record.read = ReadFields(events.fields, &record, problems);
    ReadFiles(events, &record, problems);
    return record;
}
