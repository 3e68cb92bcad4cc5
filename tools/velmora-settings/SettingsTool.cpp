// velmora-settings: the dock's settings file from the command line. The file is read and
// written with the dock's own functions (dock/SettingsFile.h) and pictures go through the
// dock's icon store, so what this tool writes is what the dock itself would have written.
#include "SettingsTool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BootMapping.h"
#include "DesktopApplications.h"
#include "Entry.h"
#include "FindDirectory.h"
#include "IconTheme.h"
#include "Message.h"
#include "Path.h"
#include "TranslationUtils.h"
#include "dock/SettingsFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "velmora-settings";

// The file's fields are the dock's own (dock/SettingsFile.h).
using namespace SettingsFile;

// What a field name is to the dock.
struct Key {
    enum Kind { kUnknown, kHeader, kIcon, kTransparency } kind = kUnknown;
    type_code type = 0;
    // For a header field, its place in the dock's order.
    int32 rank = -1;
    // For an icon field, its prefix and the icon's number.
    const char* prefix = nullptr;
    int32 index = -1;
};

// The dock reads only its own spelling of an icon's number: decimal, without a sign or
// leading zeros. Anything else names a field the dock never looks at.
bool ParseIconNumber(const char* digits, int32* index) {
    if (digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits[1] != '\0'))
        return false;
    int64 value = 0;
    for (const char* c = digits; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX)
            return false;
    }
    *index = int32(value);
    return true;
}

Key Classify(const std::string& name) {
    Key key;
    for (int32 i = 0; i < int32(std::size(kLeadingFields)); i++) {
        if (name == kLeadingFields[i].name) {
            key.kind = Key::kHeader;
            key.type = kLeadingFields[i].type;
            key.rank = i;
            return key;
        }
    }
    if (name == kTransparencyKey) {
        key.kind = Key::kTransparency;
        key.type = B_BOOL_TYPE;
        return key;
    }
    for (const FieldKey& icon : kIconFields) {
        size_t length = strlen(icon.name);
        int32 index;
        if (name.compare(0, length, icon.name) == 0 &&
            ParseIconNumber(name.c_str() + length, &index)) {
            key.kind = Key::kIcon;
            key.type = icon.type;
            key.prefix = icon.name;
            key.index = index;
            return key;
        }
    }
    return key;
}

std::string IndexedKey(const char* prefix, int32 index) {
    return std::string(prefix) + std::to_string(index);
}

// The settings as a list of fields that can be edited in place: renaming, inserting at a
// chosen position and dropping single values all keep the order of everything else, which a
// BMessage (that only appends) cannot do.
struct Field {
    std::string name;
    type_code type;
    std::vector<std::string> values;
};

struct Record {
    uint32 what = 0;
    std::vector<Field> fields;

    Field* Find(const std::string& name) {
        for (Field& field : fields) {
            if (field.name == name)
                return &field;
        }
        return nullptr;
    }
    const Field* Find(const std::string& name) const {
        return const_cast<Record*>(this)->Find(name);
    }
};

Record ToRecord(const BMessage& settings) {
    Record record;
    record.what = settings.what;
    const char* name;
    type_code type;
    int32 count;
    for (int32 f = 0; settings.GetInfo(B_ANY_TYPE, f, &name, &type, &count) == B_OK; f++) {
        Field field{name, type, {}};
        for (int32 v = 0; v < count; v++) {
            const void* data;
            ssize_t size;
            if (settings.FindData(name, type, v, &data, &size) == B_OK)
                field.values.emplace_back(static_cast<const char*>(data), size_t(size));
        }
        record.fields.push_back(std::move(field));
    }
    return record;
}

status_t ToMessage(const Record& record, BMessage* settings) {
    settings->MakeEmpty();
    settings->what = record.what;
    for (const Field& field : record.fields) {
        for (const std::string& value : field.values) {
            status_t status = settings->AddData(field.name.c_str(), field.type, value.data(),
                                                ssize_t(value.size()));
            if (status != B_OK)
                return status;
        }
    }
    return B_OK;
}

template <typename T> std::string Bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
std::string BoolBytes(bool value) {
    return std::string(1, value ? '\1' : '\0');
}
std::string StringBytes(const std::string& text) {
    return text + '\0';
}

// Puts a field where the dock would have written it: a header field before the first field
// that comes after it in the dock's order (or before the icons), an icon's field after the
// other fields of the same icon. Anything else goes at the end.
void InsertInOrder(Record& record, Field field) {
    Key key = Classify(field.name);
    auto at = record.fields.end();
    if (key.kind == Key::kHeader) {
        at = std::find_if(record.fields.begin(), record.fields.end(), [&](const Field& other) {
            Key otherKey = Classify(other.name);
            return (otherKey.kind == Key::kHeader && otherKey.rank > key.rank) ||
                   otherKey.kind == Key::kIcon || otherKey.kind == Key::kTransparency;
        });
    } else if (key.kind == Key::kIcon) {
        for (auto it = record.fields.begin(); it != record.fields.end(); ++it) {
            Key otherKey = Classify(it->name);
            if (otherKey.kind == Key::kIcon && otherKey.index == key.index)
                at = it + 1;
        }
    }
    record.fields.insert(at, std::move(field));
}

const char* TypeName(type_code type) {
    switch (type) {
    case B_BOOL_TYPE:
        return "bool";
    case B_INT8_TYPE:
        return "int8";
    case B_INT16_TYPE:
        return "int16";
    case B_INT32_TYPE:
        return "int32";
    case B_INT64_TYPE:
        return "int64";
    case B_UINT32_TYPE:
        return "uint32";
    case B_FLOAT_TYPE:
        return "float";
    case B_DOUBLE_TYPE:
        return "double";
    case B_STRING_TYPE:
        return "string";
    case B_REF_TYPE:
        return "ref";
    case B_POINT_TYPE:
        return "point";
    case B_RECT_TYPE:
        return "rect";
    case B_MESSAGE_TYPE:
        return "message";
    case B_MESSENGER_TYPE:
        return "messenger";
    case B_POINTER_TYPE:
        return "pointer";
    default:
        return nullptr;
    }
}

std::string TypeLabel(type_code type) {
    if (const char* name = TypeName(type))
        return name;
    // A type of no kit class: its four letters when they are printable, else its number.
    char letters[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    for (int i = 0; i < 4; i++) {
        if (letters[i] < 0x20 || letters[i] > 0x7e)
            return "type " + std::to_string(type);
    }
    return std::string("'") + letters + "'";
}

// The shortest text that reads back as the same number, so 0.7 shows as 0.7.
template <typename T> std::string Number(T value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Quoted(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                quoted += "\\x";
                quoted += kHex[c >> 4];
                quoted += kHex[c & 15];
            } else {
                quoted += char(c);
            }
        }
    }
    return quoted + "\"";
}

template <typename T> T ValueAs(const std::string& value) {
    T result{};
    memcpy(&result, value.data(), std::min(sizeof result, value.size()));
    return result;
}

// One value as a person reads it. Strings are quoted for dump, where an empty text or one
// with spaces must be visible, and printed as they are for get, where scripts read them.
std::string FormatValue(type_code type, const std::string& value, bool quoteStrings) {
    switch (type) {
    case B_BOOL_TYPE:
        return value.size() == 1 && value[0] == 0 ? "false" : "true";
    case B_INT8_TYPE:
        return std::to_string(ValueAs<int8>(value));
    case B_INT16_TYPE:
        return std::to_string(ValueAs<int16>(value));
    case B_INT32_TYPE:
        return std::to_string(ValueAs<int32>(value));
    case B_INT64_TYPE:
        return std::to_string(ValueAs<int64>(value));
    case B_UINT32_TYPE:
        return std::to_string(ValueAs<uint32>(value));
    case B_FLOAT_TYPE:
        return Number(ValueAs<float>(value));
    case B_DOUBLE_TYPE:
        return Number(ValueAs<double>(value));
    case B_POINT_TYPE: {
        BPoint p = ValueAs<BPoint>(value);
        return "(" + Number(p.x) + ", " + Number(p.y) + ")";
    }
    case B_RECT_TYPE: {
        BRect r = ValueAs<BRect>(value);
        return "(" + Number(r.left) + ", " + Number(r.top) + ", " + Number(r.right) + ", " +
               Number(r.bottom) + ")";
    }
    case B_STRING_TYPE:
    case B_REF_TYPE: {
        // The stored bytes end with the text's NUL.
        std::string text = value.substr(0, value.empty() ? 0 : value.size() - 1);
        return quoteStrings ? Quoted(text) : text;
    }
    case B_MESSAGE_TYPE:
        return "<message of " + std::to_string(value.size()) + " bytes>";
    default: {
        static const char kHex[] = "0123456789abcdef";
        std::string shown = "<" + std::to_string(value.size()) + " bytes";
        if (!value.empty())
            shown += ":";
        for (size_t i = 0; i < value.size() && i < 16; i++) {
            shown += ' ';
            shown += kHex[uint8(value[i]) >> 4];
            shown += kHex[uint8(value[i]) & 15];
        }
        return shown + (value.size() > 16 ? " ...>" : ">");
    }
    }
}

// Rows of text in columns as wide as their widest cell; the last column is not padded.
void PrintColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        out << line << "\n";
    }
}

std::optional<int32> ParseInt32(const std::string& text) {
    int32 value;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<float> ParseFloat(const std::string& text) {
    float value;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<bool> ParseBool(const std::string& text) {
    std::string word = Lower(text);
    if (word == "true" || word == "yes" || word == "1")
        return true;
    if (word == "false" || word == "no" || word == "0")
        return false;
    return std::nullopt;
}

// What the dock would decide for a picture already in the file; a picture it cannot read
// gives no icon at all, and false stands for that here.
bool DockShapes(const char* picturePath) {
    BBitmap* bitmap = BTranslationUtils::GetBitmap(picturePath);
    if (!bitmap)
        return false;
    bool shaped = KeepsTransparency(bitmap->Bounds());
    delete bitmap;
    return shaped;
}

const char kUsage[] = R"(Usage: velmora-settings [--file PATH] [--force] COMMAND [ARGUMENTS]

Shows and changes the settings of the Velmora dock: its icon row and its preferences.

Commands:
  list                the icon row: each icon's index, target, picture and marks
  dump                every field of the settings file, with its type and values
  add PICTURE TARGET  adds an icon at the end of the row that opens TARGET; a copy of
                      PICTURE, 96 pixels wide, is stored beside the settings file
  add-app NAME        adds an icon for an installed application, found by its desktop id
                      (org.gnome.Nautilus), its name (Terminal) or its program (firefox);
                      it shows the application's icon from the desktop's icon theme
  remove INDEX        removes the icon with that index (as list shows it); the icons after
                      it move down by one. Its stored picture file is left where it is.
  get KEY             prints the value of one field, one line per value
  set KEY VALUE       sets one of the dock's settings (the keys are below)
  autostart on|off    starts the dock with the desktop session, or no longer: writes or
                      removes autostart/velmora.desktop in the user's config folder
  help                this text

Options (before the command):
  --file PATH   works on PATH instead of the user's settings file
  --force       also sets keys the dock does not know (a new one as a string), values out
                of their range, icon_number, and the fields of icons that do not exist; and
                lets add and set replace a file that is not a settings file, starting from
                the dock's defaults

Keys:
  icon_size            int32   icon size at rest, in pixels (default 50)
  icon_expanded_size   int32   size of the icon under the pointer, in pixels (75); the
                               dock works it out again from icon_size and ratio each time
                               it starts
  distance             int32   how far from the pointer icons grow, in pixels (150)
  ratio                float   how much an icon grows: 0.5 is half as big again (0.5)
  text_size            float   size of the name shown over an icon (20)
  front_window         bool    the icons stay in front of other windows (true)
  text_feel            int32   where names show: 0 or top, 1 or bottom, 2 or none (1)
  derniers_raccourcis  string  the folder targets were last chosen in ("")
  derniers_icones      string  the folder pictures were last chosen in ("")
  shortcut_N           string  the target icon N opens, an absolute path
  icon_N               string  the picture icon N shows, an absolute path
  pref_N, trash_N      bool    icon N is the preferences icon, the Trash
  icon_number and transparency (one value per icon) are kept by add and remove.
  Booleans are true/false, yes/no or 1/0.

The settings file is read by the dock when it starts and written when you quit it with
its quit button, so changes made while the dock runs are replaced then: quit the dock,
make the changes, and start it again.

Exit status: 0 on success, 1 on an error, 2 when the command line is not understood.
)";

class Tool {
public:
    Tool(std::ostream& out, std::ostream& err) : fOut(out), fErr(err) {}

    int Run(int argc, const char* const* argv);

private:
    int List();
    int Dump();
    int Add(const std::string& pictureArgument, const std::string& targetArgument,
            const std::string& shownAs = "");
    int AddApp(const std::string& query);
    int Remove(const std::string& indexArgument);
    int Get(const std::string& name);
    int Set(const std::string& name, const std::string& text);
    int Autostart(const std::string& state);

    enum class Loaded { kRead, kMissing, kFailed };
    // Reads the file. With forChange a missing file, and with --force one that is not a
    // settings file, become the dock's defaults; every other failure is reported here.
    Loaded Load(BMessage* settings, bool forChange);
    int Save(const BMessage& settings);
    // A fresh name for a stored picture beside the settings file.
    std::string StoreName() const;
    // Checks a value for set against what the dock can use; empty when it may be stored.
    std::string CheckValue(const std::string& name, const Key& key, type_code type,
                           const std::string& text, std::string* bytes) const;

    int Error(const std::string& message) {
        fErr << kProgram << ": " << message << "\n";
        return kExitError;
    }
    int UsageError(const std::string& message) {
        fErr << kProgram << ": " << message << "\n"
             << "Try '" << kProgram << " --help' for the commands.\n";
        return kExitUsage;
    }
    // The file as the user knows it: where it is on this system.
    std::string Shown() const { return ToHostPath(fFile.c_str()); }
    // A platform path, followed by where it is on this system when that differs.
    std::string WithHostPath(const std::string& path) const {
        std::string host = ToHostPath(path.c_str());
        return host == path ? path : path + " (" + host + ")";
    }

    std::ostream& fOut;
    std::ostream& fErr;
    std::string fFile;
    bool fForce = false;
    // Said once the file is written: that it was made or replaced on the way.
    std::string fStartNote;
};

int Tool::Run(int argc, const char* const* argv) {
    std::string file;
    int at = 1;
    for (; at < argc; at++) {
        std::string option = argv[at];
        if (option == "--") {
            at++;
            break;
        }
        if (option == "--help" || option == "-h") {
            fOut << kUsage;
            return kExitOk;
        }
        if (option == "--force") {
            fForce = true;
        } else if (option == "--file" || option.rfind("--file=", 0) == 0) {
            if (option == "--file") {
                if (++at == argc)
                    return UsageError("--file needs the path of a settings file.");
                file = argv[at];
            } else {
                file = option.substr(strlen("--file="));
            }
            if (file.empty())
                return UsageError("--file needs the path of a settings file.");
        } else if (option.size() > 1 && option[0] == '-') {
            return UsageError("unknown option \"" + option + "\".");
        } else {
            break;
        }
    }
    if (at == argc) {
        fErr << kUsage;
        return kExitUsage;
    }

    std::string command = argv[at];
    std::vector<std::string> arguments(argv + at + 1, argv + argc);
    auto expect = [&](size_t count, const char* shape) -> bool {
        if (arguments.size() == count)
            return true;
        std::string message = command + " takes " + shape + ".";
        for (const std::string& argument : arguments) {
            if (argument == "--file" || argument == "--force" ||
                argument.rfind("--file=", 0) == 0) {
                message += " Options go before the command.";
                break;
            }
        }
        UsageError(message);
        return false;
    };

    if (command == "help") {
        if (!expect(0, "no arguments"))
            return kExitUsage;
        fOut << kUsage;
        return kExitOk;
    }
    static const char* const kCommands[] = {"list",   "dump", "add", "add-app",
                                            "remove", "get",  "set"};
    if (command == "autostart") {
        if (!expect(1, "on or off"))
            return kExitUsage;
        if (arguments[0] != "on" && arguments[0] != "off")
            return UsageError("autostart takes on or off, not \"" + arguments[0] + "\".");
        return Autostart(arguments[0]);
    }
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
        return UsageError("unknown command \"" + command + "\".");

    // A path on the command line is a host path; the kits want the platform's.
    fFile = file.empty() ? SettingsFile::Path().Std() : ToPlatformPath(file.c_str());
    if (fFile.empty())
        return Error("cannot find the user settings folder.");

    if (command == "list")
        return expect(0, "no arguments") ? List() : kExitUsage;
    if (command == "dump")
        return expect(0, "no arguments") ? Dump() : kExitUsage;
    if (command == "add")
        return expect(2, "a PICTURE and a TARGET") ? Add(arguments[0], arguments[1]) : kExitUsage;
    if (command == "add-app")
        return expect(1, "the NAME of an application") ? AddApp(arguments[0]) : kExitUsage;
    if (command == "remove")
        return expect(1, "the INDEX of an icon") ? Remove(arguments[0]) : kExitUsage;
    if (command == "get")
        return expect(1, "a KEY") ? Get(arguments[0]) : kExitUsage;
    return expect(2, "a KEY and a VALUE") ? Set(arguments[0], arguments[1]) : kExitUsage;
}

Tool::Loaded Tool::Load(BMessage* settings, bool forChange) {
    status_t status = SettingsFile::Read(fFile.c_str(), settings);
    if (status == B_OK)
        return Loaded::kRead;
    if (status == B_ENTRY_NOT_FOUND) {
        if (!forChange)
            return Loaded::kMissing;
        *settings = SettingsFile::Defaults();
        fStartNote =
            "there was no settings file yet; " + Shown() + " was made with the dock's defaults.";
        return Loaded::kRead;
    }
    if (status == B_BAD_DATA) {
        if (forChange && fForce) {
            *settings = SettingsFile::Defaults();
            fStartNote = Shown() + " was not a settings file; it was replaced, starting from " +
                         "the dock's defaults.";
            return Loaded::kRead;
        }
        Error(
            Shown() + " is not a settings file the dock can read (not a flattened " +
            "message), so it is left as it is." +
            (forChange ? " With --force it is replaced, starting from the dock's defaults." : ""));
        return Loaded::kFailed;
    }
    Error("cannot read " + Shown() + ": " + strerror_status(status) + ".");
    return Loaded::kFailed;
}

int Tool::Save(const BMessage& settings) {
    status_t status = SettingsFile::Write(fFile.c_str(), settings);
    if (status != B_OK)
        return Error("cannot write " + Shown() + ": " + strerror_status(status) +
                     "; the file is as it was.");
    // Told only now, so a command that fails on the way never claims to have made a file.
    if (!fStartNote.empty())
        fErr << kProgram << ": " << fStartNote << "\n";
    return kExitOk;
}

std::string Tool::StoreName() const {
    BPath file(fFile.c_str());
    BPath folder;
    file.GetParent(&folder);
    BString name = IconStore::NewName();
    if (NormalizePath(folder.Path()) == NormalizePath(SettingsFile::Folder().Std()))
        return name.Std();
    // Another settings file keeps its pictures beside it, as the dock's own file does. The
    // names are drawn by the store all the same (they stay reserved in this process, which
    // only costs a name) and checked against that folder instead.
    for (;;) {
        std::string candidate = std::string(folder.Path()) + "/" + BPath(name.String()).Leaf();
        if (!BEntry(candidate.c_str()).Exists())
            return candidate;
        name = IconStore::NewName();
    }
}

int Tool::List() {
    BMessage settings;
    Loaded loaded = Load(&settings, false);
    if (loaded == Loaded::kFailed)
        return kExitError;
    if (loaded == Loaded::kMissing) {
        fOut << "There is no settings file yet (" << Shown() << "): no icons.\n";
        return kExitOk;
    }

    // The icons as the dock finds them: the entries below icon_number, by their number.
    int32 count = settings.GetInt32(kIconNumberKey, 0);
    std::vector<int32> indexes;
    int32 ignored = 0;
    const char* name;
    for (int32 f = 0; settings.GetInfo(B_STRING_TYPE, f, &name, nullptr) == B_OK; f++) {
        Key key = Classify(name);
        if (key.kind != Key::kIcon || key.type != B_STRING_TYPE)
            continue;
        if (std::find(indexes.begin(), indexes.end(), key.index) != indexes.end())
            continue;
        if (key.index < count)
            indexes.push_back(key.index);
        else if (strcmp(key.prefix, kShortcutPrefix) == 0)
            ignored++;
    }
    std::sort(indexes.begin(), indexes.end());
    if (indexes.empty())
        fOut << "No icons.\n";

    std::vector<std::vector<std::string>> rows = {{"index", "target", "picture", "marks"}};
    for (int32 index : indexes) {
        const char* target =
            settings.GetString(IndexedKey(kShortcutPrefix, index).c_str(), nullptr);
        const char* picture = settings.GetString(IndexedKey(kIconPrefix, index).c_str(), nullptr);
        std::vector<std::string> marks;
        if (settings.GetBool(IndexedKey(kPrefPrefix, index).c_str(), false))
            marks.push_back("prefs");
        if (settings.GetBool(IndexedKey(kTrashPrefix, index).c_str(), false))
            marks.push_back("trash");
        // The dock skips an entry without a target or a picture, and one whose picture it
        // cannot open; a person looking at the row wants to know why an icon is not there.
        if (!target)
            marks.push_back("no target: the dock skips it");
        if (!picture)
            marks.push_back("no picture: the dock skips it");
        else if (!BEntry(picture).Exists())
            marks.push_back("picture file missing: the dock skips it");
        std::string joined;
        for (const std::string& mark : marks)
            joined += (joined.empty() ? "" : ", ") + mark;
        rows.push_back({std::to_string(index), target ? target : "-", picture ? picture : "-",
                        joined.empty() ? "-" : joined});
    }
    if (!indexes.empty())
        PrintColumns(fOut, rows);
    if (ignored > 0)
        fOut << ignored << (ignored == 1 ? " entry is" : " entries are")
             << " numbered at or past icon_number (" << count
             << ") and not read by the dock; dump shows them.\n";
    return kExitOk;
}

int Tool::Dump() {
    BMessage settings;
    Loaded loaded = Load(&settings, false);
    if (loaded == Loaded::kFailed)
        return kExitError;
    if (loaded == Loaded::kMissing) {
        fOut << "There is no settings file yet (" << Shown() << ").\n";
        return kExitOk;
    }
    Record record = ToRecord(settings);
    if (record.fields.empty()) {
        fOut << "The settings file " << Shown() << " holds no fields.\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Field& field : record.fields) {
        std::string values;
        for (const std::string& value : field.values)
            values += (values.empty() ? "" : ", ") + FormatValue(field.type, value, true);
        rows.push_back({field.name, TypeLabel(field.type), values});
    }
    PrintColumns(fOut, rows);
    return kExitOk;
}

int Tool::AddApp(const std::string& query) {
    DesktopApplication app;
    std::vector<DesktopApplication> others;
    std::vector<std::string> nearest;
    if (DesktopApplications::Find(query, &app, &others, &nearest) != B_OK) {
        std::string message = "no installed application is called \"" + query +
                              "\" (by its desktop id, its name or its program).";
        if (nearest.empty())
            return Error(message);
        message += " The nearest are:";
        for (const std::string& name : nearest)
            message += "\n  " + name;
        return Error(message);
    }
    for (const DesktopApplication& other : others)
        fErr << kProgram << ": note: " << other.name << " (" << other.id
             << ") is also called that; the first was taken.\n";
    if (app.icon.empty() || IconTheme::Find(app.icon).empty())
        return Error(app.name + " (" + app.hostPath + ") has no picture in the icon theme (" +
                     (app.icon.empty() ? std::string("it names no Icon")
                                       : "Icon=" + app.icon + " is not installed") +
                     "); add it with 'add PICTURE " + app.hostPath + "'.");
    // The entry reads as its application's picture, and opening it starts the application.
    return Add(app.hostPath, app.hostPath, app.name + " (" + app.id + ")");
}

int Tool::Add(const std::string& pictureArgument, const std::string& targetArgument,
              const std::string& shownAs) {
    if (pictureArgument.empty() || targetArgument.empty())
        return Error("the PICTURE and the TARGET must not be empty.");
    // Paths given here are the host's; relative ones are taken from the working folder, and
    // both are stored as the platform paths the dock itself would store.
    std::string picture = ToPlatformPath(pictureArgument.c_str());
    std::string target = ToPlatformPath(targetArgument.c_str());

    BMessage settings;
    if (Load(&settings, true) != Loaded::kRead)
        return kExitError;

    // Everything that could stop the command is checked before anything is written.
    int32 count = 0;
    type_code type;
    if (settings.GetInfo(kIconNumberKey, &type) == B_OK) {
        if (type != B_INT32_TYPE || settings.FindInt32(kIconNumberKey, &count) != B_OK)
            return Error(std::string("icon_number in ") + Shown() + " is not an int32; '" +
                         kProgram + " --force set icon_number N' repairs it.");
        if (count < 0 || count == INT32_MAX)
            return Error("icon_number in " + Shown() + " is " + std::to_string(count) +
                         ", which no row can have; '" + kProgram +
                         " --force set icon_number N' repairs it.");
    }
    for (const FieldKey& key : kIconFields) {
        if (settings.GetInfo(IndexedKey(key.name, count).c_str(), &type) == B_OK)
            return Error(Shown() + " already has " + IndexedKey(key.name, count) +
                         " although icon_number says there are " + std::to_string(count) +
                         " icons. '" + kProgram + " --force set icon_number " +
                         std::to_string(count + 1) +
                         "' makes it an icon again; remove can then take it away.");
    }
    if (settings.GetInfo(kTransparencyKey, &type) == B_OK && type != B_BOOL_TYPE)
        return Error(std::string("the transparency field in ") + Shown() +
                     " is not made of bools, so no value can be added to it.");

    BEntry pictureEntry(picture.c_str(), true);
    if (!pictureEntry.Exists())
        return Error("cannot read the picture " + pictureArgument + ": there is no such file.");
    if (pictureEntry.IsDirectory())
        return Error("the picture " + pictureArgument + " is a folder, not a picture.");
    BBitmap* original = BTranslationUtils::GetBitmap(picture.c_str());
    if (!original)
        return Error("cannot read " + pictureArgument +
                     " as a picture: it is not in a format the dock reads.");
    BRect bounds = original->Bounds();
    delete original;
    if (bounds.Width() < 1 || bounds.Height() < 1)
        return Error("the picture " + pictureArgument +
                     " is one pixel wide or high; the dock needs a picture it can scale.");
    // The store keeps the proportion with the same arithmetic, and a picture far wider than
    // it is high would leave its copy without a single row.
    if (std::trunc(96.0f / (bounds.Width() / bounds.Height())) < 1)
        return Error("the picture " + pictureArgument +
                     " is too wide for its height: its 96-pixel-wide copy would have no height.");

    std::string stored = StoreName();
    status_t status = IconStore::Store(picture.c_str(), stored.c_str());
    if (status != B_OK)
        return Error("cannot store a copy of " + pictureArgument + ": " + strerror_status(status) +
                     ".");
    // The store does not say when writing the copy failed, so the copy is read back. The
    // dock decides the icon's shape on the copy it loads, and so does this.
    BBitmap* copy = BTranslationUtils::GetBitmap(stored.c_str());
    if (!copy) {
        BEntry(stored.c_str()).Remove();
        return Error("the icon store did not write a readable copy of " + pictureArgument + " to " +
                     WithHostPath(stored) + "; nothing was changed.");
    }
    bool shaped = KeepsTransparency(copy->Bounds());
    delete copy;

    Record record = ToRecord(settings);
    if (Field* number = record.Find(kIconNumberKey))
        number->values = {Bytes(int32(count + 1))};
    else
        InsertInOrder(record, Field{kIconNumberKey, B_INT32_TYPE, {Bytes(int32(count + 1))}});
    record.fields.push_back(
        Field{IndexedKey(kShortcutPrefix, count), B_STRING_TYPE, {StringBytes(target)}});
    record.fields.push_back(
        Field{IndexedKey(kIconPrefix, count), B_STRING_TYPE, {StringBytes(stored)}});
    Field* transparency = record.Find(kTransparencyKey);
    if (!transparency) {
        record.fields.push_back(Field{kTransparencyKey, B_BOOL_TYPE, {}});
        transparency = &record.fields.back();
    }
    // The value of icon N is the N-th of the field. A file whose field fell short of its
    // icons gets the values the dock would have written for them, so this one lands in place.
    while (transparency->values.size() < size_t(count)) {
        std::string previous = settings.GetString(
            IndexedKey(kIconPrefix, int32(transparency->values.size())).c_str(), "");
        transparency->values.push_back(BoolBytes(DockShapes(previous.c_str())));
    }
    if (transparency->values.size() == size_t(count))
        transparency->values.push_back(BoolBytes(shaped));
    else
        transparency->values[size_t(count)] = BoolBytes(shaped);
    record.fields.push_back(Field{IndexedKey(kPrefPrefix, count), B_BOOL_TYPE, {BoolBytes(false)}});
    record.fields.push_back(
        Field{IndexedKey(kTrashPrefix, count), B_BOOL_TYPE, {BoolBytes(false)}});

    BMessage changed;
    status = ToMessage(record, &changed);
    int result =
        status == B_OK
            ? Save(changed)
            : Error(std::string("cannot build the new settings: ") + strerror_status(status) + ".");
    if (result != kExitOk) {
        // The settings do not name the copy, so it would be left to nobody.
        BEntry(stored.c_str()).Remove();
        return kExitError;
    }
    if (!BEntry(target.c_str()).Exists())
        fErr << kProgram << ": note: the target " << WithHostPath(target)
             << " does not exist (yet); the icon opens it once it does.\n";
    fOut << "Added icon " << count << ": " << (shownAs.empty() ? target : shownAs) << "\n"
         << "Its picture is stored as " << WithHostPath(stored) << ".\n";
    return kExitOk;
}

int Tool::Remove(const std::string& indexArgument) {
    int32 index;
    if (!ParseIconNumber(indexArgument.c_str(), &index))
        return Error("\"" + indexArgument + "\" is not an icon's index; list shows them.");
    BMessage settings;
    Loaded loaded = Load(&settings, false);
    if (loaded == Loaded::kFailed)
        return kExitError;
    if (loaded == Loaded::kMissing)
        return Error("there is no settings file yet (" + Shown() + "), so no icon to remove.");
    int32 count = settings.GetInt32(kIconNumberKey, 0);
    const char* target = settings.GetString(IndexedKey(kShortcutPrefix, index).c_str(), nullptr);
    const char* picture = settings.GetString(IndexedKey(kIconPrefix, index).c_str(), nullptr);
    if (index >= count || (!target && !picture))
        return Error("there is no icon " + indexArgument + " in " + Shown() +
                     "; list shows the icons.");
    std::string removedTarget = target ? target : "-";
    std::string removedPicture = picture ? picture : "";

    // Every later icon moves down by one: its fields are renamed in place, so the file
    // keeps the dock's order, and its transparency value moves with it.
    Record record = ToRecord(settings);
    std::vector<Field> kept;
    for (Field& field : record.fields) {
        Key key = Classify(field.name);
        if (key.kind == Key::kIcon) {
            if (key.index == index)
                continue;
            if (key.index > index)
                field.name = IndexedKey(key.prefix, key.index - 1);
        } else if (key.kind == Key::kTransparency) {
            if (field.values.size() > size_t(index))
                field.values.erase(field.values.begin() + index);
            // A field holds at least one value; a row left empty has none, as the dock
            // writes it.
            if (field.values.empty())
                continue;
        } else if (field.name == kIconNumberKey) {
            field.values = {Bytes(int32(count - 1))};
        }
        kept.push_back(std::move(field));
    }
    record.fields = std::move(kept);

    BMessage changed;
    status_t status = ToMessage(record, &changed);
    if (status != B_OK)
        return Error(std::string("cannot build the new settings: ") + strerror_status(status) +
                     ".");
    if (Save(changed) != kExitOk)
        return kExitError;
    fOut << "Removed icon " << index << ": " << removedTarget << "\n";
    if (!removedPicture.empty())
        fOut << "Its picture " << WithHostPath(removedPicture) << " is left where it is.\n";
    return kExitOk;
}

int Tool::Get(const std::string& name) {
    BMessage settings;
    Loaded loaded = Load(&settings, false);
    if (loaded == Loaded::kFailed)
        return kExitError;
    if (loaded == Loaded::kMissing)
        return Error("there is no settings file yet (" + Shown() + ").");
    Record record = ToRecord(settings);
    const Field* field = record.Find(name);
    if (!field) {
        Key key = Classify(name);
        return Error(Shown() + " has no field " + name +
                     (key.kind == Key::kHeader ? "; the dock takes its default for it." : "."));
    }
    for (const std::string& value : field->values)
        fOut << FormatValue(field->type, value, false) << "\n";
    return kExitOk;
}

std::string Tool::CheckValue(const std::string& name, const Key& key, type_code type,
                             const std::string& text, std::string* bytes) const {
    std::string force = " (--force sets it anyway)";
    switch (type) {
    case B_INT32_TYPE: {
        std::optional<int32> value = ParseInt32(text);
        if (name == kTextFeelKey && !value) {
            std::string word = Lower(text);
            if (word == "top")
                value = 0;
            else if (word == "bottom")
                value = 1;
            else if (word == "none")
                value = 2;
        }
        if (!value)
            return "\"" + text + "\" is not a whole number between -2147483648 and " +
                   "2147483647, as " + name + " needs.";
        *bytes = Bytes(*value);
        if (fForce)
            return "";
        if ((name == kIconSizeKey || name == kExpandedSizeKey) && *value < 1)
            return name + " must be at least 1, not " + text + force + ".";
        if (name == kDistanceKey && *value < 0)
            return "distance must not be negative, as " + text + " is" + force + ".";
        if (name == kTextFeelKey && (*value < 0 || *value > 2))
            return "text_feel is 0 (top), 1 (bottom) or 2 (none), not " + text + force + ".";
        return "";
    }
    case B_FLOAT_TYPE: {
        std::optional<float> value = ParseFloat(text);
        if (!value)
            return "\"" + text + "\" is not a number, as " + name + " needs.";
        *bytes = Bytes(*value);
        if (fForce)
            return "";
        if (name == kRatioKey && *value < 0)
            return "ratio must not be negative, as " + text + " is" + force + ".";
        if (name == kTextSizeKey && *value <= 0)
            return "text_size must be more than 0, not " + text + force + ".";
        return "";
    }
    case B_BOOL_TYPE: {
        std::optional<bool> value = ParseBool(text);
        if (!value)
            return "\"" + text + "\" is not true/false, yes/no or 1/0, as " + name + " needs.";
        *bytes = BoolBytes(*value);
        return "";
    }
    case B_STRING_TYPE: {
        *bytes = StringBytes(text);
        if (fForce)
            return "";
        bool isFolder = name == kLastShortcutFolderKey || name == kLastIconFolderKey;
        if (key.kind == Key::kIcon && text.empty())
            return name + " needs a path.";
        if ((key.kind == Key::kIcon || isFolder) && !text.empty() && text[0] != '/')
            return name + " needs an absolute path, not \"" + text + "\"" + force + ".";
        return "";
    }
    default:
        return name + " holds " + TypeLabel(type) +
               " values; set writes only int32, float, bool and string fields.";
    }
}

int Tool::Set(const std::string& name, const std::string& text) {
    Key key = Classify(name);
    if (key.kind == Key::kTransparency)
        return Error("transparency holds one value per icon, kept by add and remove; the dock "
                     "works it out again from each picture when it starts.");
    if (key.kind == Key::kUnknown && !fForce)
        return Error(name + " is not one of the dock's settings (--help lists them; --force " +
                     "sets it anyway).");
    if (name == kIconNumberKey && !fForce)
        return Error("icon_number is kept by add and remove (--force sets it anyway).");

    BMessage settings;
    if (Load(&settings, true) != Loaded::kRead)
        return kExitError;
    Record record = ToRecord(settings);
    Field* existing = record.Find(name);

    // The type the dock reads the key with; a key of its own is kept with the type it has.
    type_code type = key.type;
    if (key.kind == Key::kUnknown)
        type = existing ? existing->type : B_STRING_TYPE;
    if (existing && existing->type != type && !fForce)
        return Error(name + " in " + Shown() + " holds " + TypeLabel(existing->type) +
                     " values where the dock reads " + TypeLabel(type) +
                     ", so it is left as it is (--force replaces it).");

    if (key.kind == Key::kIcon && !fForce) {
        int32 count = settings.GetInt32(kIconNumberKey, 0);
        bool present =
            settings.HasData(IndexedKey(kShortcutPrefix, key.index).c_str(), B_STRING_TYPE) ||
            settings.HasData(IndexedKey(kIconPrefix, key.index).c_str(), B_STRING_TYPE);
        if (key.index >= count || !present)
            return Error("there is no icon " + std::to_string(key.index) + " in " + Shown() +
                         " for " + name + "; add makes new icons (--force sets the field " +
                         "anyway).");
    }

    std::string bytes;
    std::string problem = CheckValue(name, key, type, text, &bytes);
    if (!problem.empty())
        return Error(problem);

    if (existing) {
        existing->type = type;
        existing->values = {bytes};
    } else {
        InsertInOrder(record, Field{name, type, {bytes}});
    }
    BMessage changed;
    status_t status = ToMessage(record, &changed);
    if (status != B_OK)
        return Error(std::string("cannot build the new settings: ") + strerror_status(status) +
                     ".");
    if (Save(changed) != kExitOk)
        return kExitError;
    fOut << name << " = " << FormatValue(type, bytes, true) << "\n";
    if (name == kExpandedSizeKey)
        fErr << kProgram << ": note: the dock works icon_expanded_size out again from "
             << "icon_size and ratio (icon_size x (1 + ratio)) each time it starts.\n";
    return kExitOk;
}

// The dock program that the session should start: the velmora installed beside this tool,
// so an entry written by an installed tool starts that installation's dock; else the one
// the desktop finds on its PATH.
std::string DockProgram() {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, size_t(length));
        std::string beside = path.substr(0, path.rfind('/') + 1) + "velmora";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "velmora";
}

// Writes the whole text to a file beside path, then renames it over path, so a desktop that
// starts reading the entry never finds half of one.
status_t WriteWhole(const std::string& path, const std::string& text) {
    std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == ENOENT ? B_ENTRY_NOT_FOUND : B_ERROR;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += size_t(wrote);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return B_IO_ERROR;
    }
    return B_OK;
}

int Tool::Autostart(const std::string& state) {
    // The session's autostart folder is autostart/ in the user's config folder, which is the
    // user settings folder on this system.
    BPath settings;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &settings) != B_OK)
        return Error("cannot find the user settings folder.");
    std::string folder = std::string(settings.Path()) + "/autostart";
    std::string entry = ToHostPath((folder + "/velmora.desktop").c_str());
    if (state == "off") {
        if (unlink(entry.c_str()) != 0) {
            if (errno != ENOENT)
                return Error("cannot remove " + entry + ": " + strerror(errno) + ".");
            fOut << "Velmora was not started with the session (there is no " << entry << ").\n";
            return kExitOk;
        }
        fOut << "Velmora is no longer started with the session: " << entry << " is removed.\n";
        return kExitOk;
    }
    status_t status = create_directory(folder.c_str(), 0755);
    if (status != B_OK)
        return Error("cannot make the folder " + ToHostPath(folder.c_str()) + ": " +
                     strerror_status(status) + ".");
    std::string program = DockProgram();
    status = WriteWhole(entry, AutostartEntry(program));
    if (status != B_OK)
        return Error("cannot write " + entry + ": " + strerror_status(status) + ".");
    fOut << "Velmora starts with the session: " << entry << " runs " << program << ".\n";
    return kExitOk;
}

} // namespace

std::string AutostartEntry(const std::string& program) {
    // An Exec argument with a reserved character is quoted, and inside the quotes ", `, $ and
    // \ take a backslash; the value as a whole then has its own escapes, which double every
    // backslash, and a literal % is written %%.
    bool quote = program.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") != std::string::npos;
    std::string argument;
    for (char c : program) {
        if (c == '%')
            argument += "%%";
        else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument += std::string("\\") + c;
        else
            argument += c;
    }
    if (quote)
        argument = "\"" + argument + "\"";
    std::string value;
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else
            value += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora\n"
           "Comment=A dock of magnifying icons with a column of live window previews\n"
           "Exec=" +
           value +
           "\n"
           "Icon=velmora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

int RunSettingsTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Tool tool(out, err);
    return tool.Run(argc, argv);
}
