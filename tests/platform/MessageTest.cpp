/*
 * Checks that a BMessage keeps its typed fields, refuses bad ones, and survives being flattened to
 * bytes and read back from a buffer or a stream. SampleMessage builds one rich message and
 * ExpectSample compares a message with it field by field, so the round-trip tests only have to
 * move bytes between the two. RawMessage and WithUint32At write the same layout by hand, which
 * lets tests present input that Flatten does not produce. Reads usually go into a StaleMessage, so
 * that leftovers of the old content show up; after a refusal, ExpectEmpty demands that nothing is
 * left. The last test mutates sample bytes with a seeded generator and puts them through both
 * readers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "DataIO.h"
#include "EntryRef.h"
#include "Message.h"
#include "MessagePrivate.h"

using namespace std::string_literals;

namespace {

constexpr uint32 kSampleWhat = FourCC("smpl");

// Only its address is used: it gives the "target" field a real pointer that ExpectSample can
// compare within the same process.
int gPointerTarget;

// A message with a field of every kind the dock stores, several values in some of them, an
// empty string, an empty raw value and two levels of nesting.
BMessage SampleMessage() {
    // Built from the inside out, because each AddMessage here comes after the nested message has
    // its own fields: "deep" goes into "innr", and "innr" later into the sample.
    BMessage inner(FourCC("innr"));
    inner.AddString("label", "Trash");
    BMessage innermost(FourCC("deep"));
    innermost.AddInt32("level", 2);
    inner.AddMessage("child", &innermost);

    BMessage message(kSampleWhat);
    // Three values under one name, among them a negative one and the largest int32, so that both
    // the order of values and the full width of each are checked.
    message.AddInt32("count", 7);
    message.AddInt32("count", -1);
    message.AddInt32("count", INT32_MAX);
    message.AddFloat("scale", 1.5f);
    message.AddBool("visible", true);
    message.AddBool("visible", false);
    message.AddString("title", "Velmora");
    // An empty string still takes one byte when flattened, its NUL, unlike the raw "blob" value
    // below, which takes none.
    message.AddString("title", "");
    message.AddString("title", "\xc3\xa9t\xc3\xa9");
    entry_ref ref("/boot/home/Desktop/notes.txt");
    message.AddRef("file", &ref);
    message.AddPointer("target", &gPointerTarget);
    message.AddPoint("where", BPoint(3.25f, -4));
    message.AddRect("frame", BRect(1, 2, 30, 40));
    message.AddInt8("small", -5);
    message.AddInt64("big", INT64_MIN);
    message.AddDouble("precise", 0.1);
    message.AddMessenger("reply", BMessenger());
    // The first value has no bytes at all and the second starts with a NUL, so a reader that took
    // raw data for a C string would lose it.
    message.AddData("blob", B_RAW_TYPE, "", 0);
    message.AddData("blob", B_RAW_TYPE, "\0\1\2", 3);
    message.AddMessage("inner", &inner);
    // Lands in a field called "specifiers", which is why ExpectSample lists that name last
    // although no Add call here mentions it.
    message.AddSpecifier("Trash");
    return message;
}

// Checks a message holds exactly what SampleMessage put in it.
void ExpectSample(const BMessage& message) {
    EXPECT_EQ(message.what, kSampleWhat);
    const char* expectedNames[] = {"count",   "scale", "visible", "title", "file",
                                   "target",  "where", "frame",   "small", "big",
                                   "precise", "reply", "blob",    "inner", "specifiers"};
    // A failed ASSERT returns from this helper alone and the calling test goes on; the count is
    // checked first so that the loop below asks only for names that should exist.
    ASSERT_EQ(message.CountNames(B_ANY_TYPE), int32(std::size(expectedNames)));
    // Fields must come back in the order their names were first added: "count" was added three
    // times but takes only index 0, so "scale" is at index 1.
    for (int32 i = 0; i < int32(std::size(expectedNames)); i++) {
        const char* name = nullptr;
        ASSERT_EQ(message.GetInfo(B_ANY_TYPE, i, &name, nullptr), B_OK);
        EXPECT_STREQ(name, expectedNames[i]) << "field " << i;
    }

    int32 n;
    int32 count = 0;
    type_code type = 0;
    ASSERT_EQ(message.GetInfo("count", &type, &count), B_OK);
    EXPECT_EQ(type, B_INT32_TYPE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(message.FindInt32("count", 0, &n), B_OK);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(message.FindInt32("count", 1, &n), B_OK);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(message.FindInt32("count", 2, &n), B_OK);
    EXPECT_EQ(n, INT32_MAX);

    float f = 0;
    EXPECT_EQ(message.FindFloat("scale", &f), B_OK);
    EXPECT_EQ(f, 1.5f);
    bool b = false;
    EXPECT_EQ(message.FindBool("visible", 0, &b), B_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(message.FindBool("visible", 1, &b), B_OK);
    EXPECT_FALSE(b);

    const char* text = nullptr;
    // The first two titles are read through the const char* overload and the third through the
    // BString one, so both ways out of the same field are covered.
    EXPECT_EQ(message.FindString("title", 0, &text), B_OK);
    EXPECT_STREQ(text, "Velmora");
    EXPECT_EQ(message.FindString("title", 1, &text), B_OK);
    EXPECT_STREQ(text, "");
    BString string;
    EXPECT_EQ(message.FindString("title", 2, &string), B_OK);
    EXPECT_STREQ(string.String(), "\xc3\xa9t\xc3\xa9");

    entry_ref ref;
    EXPECT_EQ(message.FindRef("file", &ref), B_OK);
    EXPECT_EQ(ref, entry_ref("/boot/home/Desktop/notes.txt"));
    EXPECT_STREQ(ref.name(), "notes.txt");

    void* pointer = nullptr;
    EXPECT_EQ(message.FindPointer("target", &pointer), B_OK);
    EXPECT_EQ(pointer, &gPointerTarget);
    BPoint point;
    EXPECT_EQ(message.FindPoint("where", &point), B_OK);
    EXPECT_EQ(point, BPoint(3.25f, -4));
    BRect rect;
    EXPECT_EQ(message.FindRect("frame", &rect), B_OK);
    EXPECT_EQ(rect, BRect(1, 2, 30, 40));
    int8 small = 0;
    EXPECT_EQ(message.FindInt8("small", &small), B_OK);
    EXPECT_EQ(small, -5);
    int64 big = 0;
    EXPECT_EQ(message.FindInt64("big", &big), B_OK);
    EXPECT_EQ(big, INT64_MIN);
    double precise = 0;
    EXPECT_EQ(message.FindDouble("precise", &precise), B_OK);
    // Exact equality is right here: the value's bits are carried, never converted to text, so even
    // 0.1, which has no exact binary form, must come back identical.
    EXPECT_EQ(precise, 0.1);
    BMessenger messenger;
    EXPECT_EQ(message.FindMessenger("reply", &messenger), B_OK);
    EXPECT_EQ(messenger, BMessenger());

    const void* data = nullptr;
    // Starts at -1 so that the size of 0 expected for the first blob must have been written by
    // FindData and cannot be a leftover.
    ssize_t size = -1;
    EXPECT_EQ(message.FindData("blob", B_RAW_TYPE, 0, &data, &size), B_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(message.FindData("blob", B_RAW_TYPE, 1, &data, &size), B_OK);
    // Must stop here on a wrong size, as memcmp below reads three bytes from data.
    ASSERT_EQ(size, 3);
    EXPECT_EQ(memcmp(data, "\0\1\2", 3), 0);

    BMessage inner;
    ASSERT_EQ(message.FindMessage("inner", &inner), B_OK);
    EXPECT_EQ(inner.what, FourCC("innr"));
    EXPECT_STREQ(inner.GetString("label", nullptr), "Trash");
    BMessage innermost;
    ASSERT_EQ(inner.FindMessage("child", &innermost), B_OK);
    EXPECT_EQ(innermost.what, FourCC("deep"));
    EXPECT_EQ(innermost.GetInt32("level", 0), 2);

    // Starts at a value that is neither a position nor the -1 reported when there is no specifier,
    // so a call that left it alone would be noticed.
    int32 index = -2;
    int32 specifierWhat = 0;
    const char* property = nullptr;
    EXPECT_EQ(message.GetCurrentSpecifier(&index, nullptr, &specifierWhat, &property), B_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(specifierWhat, int32(B_DIRECT_SPECIFIER));
    EXPECT_STREQ(property, "Trash");
}

// Lowest byte first whatever the host's own order, by shifting: 0x45 becomes 45 00 00 00, and a
// four-character code such as 'ABCD' comes out as "DCBA".
std::string Le32(uint32 value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xff);
    return bytes;
}

// Works on its own copy, so one valid message can serve many cases. The offset must leave four
// bytes: nearer the end, replace would cut fewer than it puts in and the string would grow.
std::string WithUint32At(std::string bytes, size_t offset, uint32 value) {
    bytes.replace(offset, 4, Le32(value));
    return bytes;
}

// Copies the value as it lies in memory, in the host's byte order, unlike Le32; the two agree on a
// little-endian machine.
std::string Int32Bytes(int32 value) {
    return std::string(reinterpret_cast<char*>(&value), 4);
}

// Builds flattened bytes by hand, so that tests can write what Flatten never would.
struct RawField {
    uint32 type;
    // Written as it stands, with its length in front and no NUL after it; an empty name, a
    // repeated one or one with a NUL inside is passed through for the reader to refuse.
    std::string name;
    // The exact bytes of each value. Nothing is added or checked, so a string must bring its own
    // NUL, and an empty vector gives a field that declares zero values.
    std::vector<std::string> values;
};

// Lengths and counts are taken from the data, so they are truthful; a test that wants a false one
// patches the result with WithUint32At. One int32 field "n" with one value takes 12 + 1 + 4 + 4 =
// 21 bytes after the header, 41 in all.
std::string RawMessage(uint32 what, const std::vector<RawField>& fields) {
    std::string body;
    for (const RawField& field : fields) {
        body += Le32(field.type) + Le32(uint32(field.name.size())) +
                Le32(uint32(field.values.size())) + field.name;
        for (const std::string& value : field.values)
            body += Le32(uint32(value.size())) + value;
    }
    // The header is five four-byte parts: magic at 0, version at 4, what at 8, total size at 12
    // and field count at 16. The total includes these 20 bytes themselves.
    return "VMSG" + Le32(1) + Le32(what) + Le32(uint32(20 + body.size())) +
           Le32(uint32(fields.size())) + body;
}

// A message that must be replaced by whatever is read into it.
BMessage StaleMessage() {
    // Both the code and the field differ from an empty message, so ExpectEmpty notices if either
    // one outlives a read that failed.
    BMessage message(FourCC("old!"));
    message.AddInt32("stale", 1);
    return message;
}

void ExpectEmpty(const BMessage& message) {
    EXPECT_EQ(message.what, 0u);
    EXPECT_TRUE(message.IsEmpty());
}

// Reads every value through the typed readers, nested messages included, as a program
// loading settings would.
void ReadEverything(const BMessage& message) {
    // Walks the fields by index until GetInfo fails, which is how the end is found. It then goes
    // through the values of strings, refs and nested messages, calling itself for each nested
    // message that can be read.
    const char* name;
    type_code type;
    int32 count;
    for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
        for (int32 j = 0; j < count; j++) {
            if (type == B_STRING_TYPE) {
                const char* text;
                ASSERT_EQ(message.FindString(name, j, &text), B_OK);
            } else if (type == B_REF_TYPE) {
                entry_ref ref;
                ASSERT_EQ(message.FindRef(name, j, &ref), B_OK);
            } else if (type == B_MESSAGE_TYPE) {
                BMessage nested;
                status_t status = message.FindMessage(name, j, &nested);
                // Bad data is a fair answer here: the outer read keeps a nested message as plain
                // bytes, and they are parsed only by FindMessage. Any other error is a failure.
                ASSERT_TRUE(status == B_OK || status == B_BAD_DATA) << status;
                if (status == B_OK)
                    ReadEverything(nested);
            }
        }
    }
}

// Moves at most one byte per call, as a slow pipe may.
class TrickleIO : public BDataIO {
public:
    ssize_t Read(void* buffer, size_t size) override {
        // Asking for more than one byte still gets one, so a caller has to loop until it has what
        // it needs; a 20-byte header takes at least twenty calls. A request for zero stays zero.
        return fData.Read(buffer, std::min<size_t>(size, 1));
    }
    ssize_t Write(const void* buffer, size_t size) override {
        return fData.Write(buffer, std::min<size_t>(size, 1));
    }
    // Lets a test rewind the buffer between writing and reading, as both move the one position it
    // has.
    BMallocIO& Data() { return fData; }

private:
    BMallocIO fData;
};

// Fails every call with an error of its own, which must reach the caller unchanged.
class FailingIO : public BDataIO {
public:
    // No code in the message reader would pick this error for bad input, so seeing it in the
    // result proves that the stream's own answer was passed on.
    ssize_t Read(void*, size_t) override { return B_PERMISSION_DENIED; }
    ssize_t Write(const void*, size_t) override { return B_PERMISSION_DENIED; }
};

} // namespace

TEST(Message, HoldsFieldsOfEveryTypeInOrder) {
    ExpectSample(SampleMessage());
}

TEST(Message, RemovingTheLastValueRemovesTheName) {
    BMessage message;
    message.AddInt32("n", 1);
    message.AddInt32("n", 2);
    message.AddString("s", "x");
    EXPECT_EQ(message.RemoveData("n", 0), B_OK);
    // Removing index 0 moves the later value down: the 2 that was at index 1 is now at 0, so the
    // same call again removes the last one.
    EXPECT_EQ(message.GetInt32("n", 0), 2);
    EXPECT_EQ(message.RemoveData("n", 0), B_OK);
    EXPECT_FALSE(message.HasData("n", B_INT32_TYPE));
    // A field left without values would make the flattened form unreadable.
    BMessage copy;
    std::string flat = message.Flatten();
    EXPECT_EQ(copy.Unflatten(flat.data(), flat.size()), B_OK);
    // Only "s" is left; "n" went together with its last value.
    EXPECT_EQ(copy.CountNames(B_ANY_TYPE), 1);
}

TEST(Message, ReportsWrongTypesMissingNamesAndBadIndexes) {
    BMessage message;
    message.AddInt32("n", 1);
    message.AddString("s", "text");
    int32 n;
    const char* text;
    BMessage nested;
    // The lambdas refer to the message and the locals above, and are run one after another on that
    // same message, so a call that changed it by mistake would upset later cases or the checks
    // after the loop.
    struct Case {
        const char* what;
        std::function<status_t()> call;
        status_t expected;
    } cases[] = {
        {"string read as int32", [&] { return message.FindInt32("s", &n); }, B_BAD_TYPE},
        {"int32 read as string", [&] { return message.FindString("n", &text); }, B_BAD_TYPE},
        {"int32 read as message", [&] { return message.FindMessage("n", &nested); }, B_BAD_TYPE},
        {"string added to int32", [&] { return message.AddString("n", "x"); }, B_BAD_TYPE},
        {"replace with other type", [&] { return message.ReplaceBool("n", 0, true); }, B_BAD_TYPE},
        {"missing name", [&] { return message.FindInt32("none", &n); }, B_NAME_NOT_FOUND},
        {"null name", [&] { return message.FindInt32(nullptr, &n); }, B_NAME_NOT_FOUND},
        {"remove missing", [&] { return message.RemoveName("none"); }, B_NAME_NOT_FOUND},
        {"index past end", [&] { return message.FindInt32("n", 1, &n); }, B_BAD_INDEX},
        {"negative index", [&] { return message.FindInt32("n", -1, &n); }, B_BAD_INDEX},
        {"replace past end", [&] { return message.ReplaceInt32("n", 1, 5); }, B_BAD_INDEX},
        {"remove past end", [&] { return message.RemoveData("s", 3); }, B_BAD_INDEX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // Each refused add, replace and remove must have left the first values and the number of names
    // as they were.
    EXPECT_EQ(message.GetInt32("n", 0), 1);
    EXPECT_STREQ(message.GetString("s", nullptr), "text");
    EXPECT_EQ(message.CountNames(B_ANY_TYPE), 2);
}

TEST(Message, RefusesValuesItCouldNotReadBack) {
    BMessage message;
    message.AddInt32("n", 1);
    message.AddString("s", "ok");
    // The flattened form is taken as a snapshot: it covers names, types, order and values at once,
    // so even an empty field "m" left behind by a refused add would make the final comparison
    // fail.
    const std::string before = message.Flatten();
    const char bytes[16] = {};
    struct Case {
        const char* what;
        std::function<status_t()> call;
    } cases[] = {
        {"short int32", [&] { return message.AddData("m", B_INT32_TYPE, bytes, 3); }},
        {"long rect", [&] { return message.AddData("m", B_RECT_TYPE, bytes, 20); }},
        {"string without NUL", [&] { return message.AddData("m", B_STRING_TYPE, "ab", 2); }},
        {"string with inner NUL", [&] { return message.AddData("m", B_STRING_TYPE, "a\0b", 4); }},
        {"empty ref", [&] { return message.AddData("m", B_REF_TYPE, "", 0); }},
        {"any type", [&] { return message.AddData("m", B_ANY_TYPE, bytes, 1); }},
        {"empty name", [&] { return message.AddInt32("", 1); }},
        {"null ref", [&] { return message.AddRef("m", nullptr); }},
        {"null message", [&] { return message.AddMessage("m", nullptr); }},
        {"replace with long int32",
         [&] { return message.ReplaceData("n", B_INT32_TYPE, 0, bytes, 8); }},
        {"replace string without NUL",
         [&] { return message.ReplaceData("s", B_STRING_TYPE, 0, "ab", 2); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), B_BAD_VALUE) << c.what;
    EXPECT_EQ(message.Flatten(), before);
}

TEST(Message, CurrentSpecifierIsTheLastAdded) {
    BMessage message(FourCC("getp"));
    int32 index = 5;
    EXPECT_FALSE(message.HasSpecifiers());
    EXPECT_EQ(message.GetCurrentSpecifier(&index), B_NAME_NOT_FOUND);
    // A failed call still writes the index: the 5 it held becomes -1, so a caller cannot go on
    // with an old position.
    EXPECT_EQ(index, -1);

    message.AddSpecifier("Trash");
    EXPECT_TRUE(message.HasSpecifiers());
    BMessage specifier;
    int32 what = 0;
    const char* property = nullptr;
    ASSERT_EQ(message.GetCurrentSpecifier(&index, &specifier, &what, &property), B_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(what, int32(B_DIRECT_SPECIFIER));
    EXPECT_EQ(specifier.what, uint32(B_DIRECT_SPECIFIER));
    EXPECT_STREQ(property, "Trash");

    BMessage byIndex(B_INDEX_SPECIFIER);
    byIndex.AddString("property", "Item");
    byIndex.AddInt32("index", 3);
    message.AddSpecifier(&byIndex);
    ASSERT_EQ(message.GetCurrentSpecifier(&index, &specifier, &what, &property), B_OK);
    // This is the position among the added specifiers, counted from 0, so the second one is at 1.
    // It has nothing to do with the "index" field inside the specifier, which holds 3.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(what, int32(B_INDEX_SPECIFIER));
    // The property is read from the specifier's own "property" string, whether it was added by
    // hand as here or by the short form of AddSpecifier.
    EXPECT_STREQ(property, "Item");
    EXPECT_EQ(specifier.GetInt32("index", -1), 3);
}

TEST(MessageFlatten, LayoutIsTheDocumentedOne) {
    BMessage message(FourCC("ABCD"));
    message.AddInt32("n", 0x01020304);
    message.AddInt32("n", -1);
    message.AddString("s", "hi");
    // The s suffix keeps the NULs inside the literals, which a plain C string would end at. Type
    // codes appear reversed because they are stored lowest byte first: "GNOL" is 'LONG' and "RTSC"
    // is 'CSTR'.
    const std::string expected = "VMSG"s + "\x01\0\0\0"s + "DCBA"s + "\x45\0\0\0"s + "\x02\0\0\0"s +
                                 // Field "n": two int32 values.
                                 "GNOL"s + "\x01\0\0\0"s + "\x02\0\0\0"s + "n"s + "\x04\0\0\0"s +
                                 "\x04\x03\x02\x01"s + "\x04\0\0\0"s + "\xff\xff\xff\xff"s +
                                 // Field "s": one string, with its NUL.
                                 "RTSC"s + "\x01\0\0\0"s + "\x01\0\0\0"s + "s"s + "\x03\0\0\0"s +
                                 "hi\0"s;
    // 0x45 is 69: the header takes 20 bytes, field "n" takes 12 + 1 + 2 * (4 + 4) = 29, and field
    // "s" takes 12 + 1 + 4 + 3 = 20. It must equal the total written into the expected header.
    ASSERT_EQ(expected.size(), 0x45u);
    EXPECT_EQ(message.FlattenedSize(), ssize_t(expected.size()));
    EXPECT_EQ(message.Flatten(), expected);
    // The hand builder the malformed-input tests rely on writes the same bytes.
    EXPECT_EQ(
        RawMessage(FourCC("ABCD"), {{B_INT32_TYPE, "n", {Int32Bytes(0x01020304), Int32Bytes(-1)}},
                                    {B_STRING_TYPE, "s", {"hi\0"s}}}),
        expected);
    // With no fields the message is its header alone, so the total is 20 and the count 0.
    EXPECT_EQ(BMessage().Flatten(), "VMSG"s + Le32(1) + Le32(0) + Le32(20) + Le32(0));
}

TEST(MessageFlatten, RoundTripsThroughBufferStringAndStream) {
    const BMessage original = SampleMessage();
    const std::string flat = original.Flatten();
    ASSERT_EQ(original.FlattenedSize(), ssize_t(flat.size()));

    // The eight spare bytes are a guard: Flatten is told the whole buffer is usable, yet must stop
    // at the flattened size and leave the 'x' after it alone.
    std::vector<char> buffer(flat.size() + 8, 'x');
    // One byte too few is refused outright, with no shortened message reported as a success.
    EXPECT_EQ(original.Flatten(buffer.data(), ssize_t(flat.size()) - 1), B_BUFFER_OVERFLOW);
    EXPECT_EQ(original.Flatten(nullptr, ssize_t(buffer.size())), B_BAD_VALUE);
    ASSERT_EQ(original.Flatten(buffer.data(), ssize_t(buffer.size())), B_OK);
    EXPECT_EQ(std::string(buffer.data(), flat.size()), flat);
    EXPECT_EQ(buffer[flat.size()], 'x') << "wrote past the flattened size";

    BMessage fromBuffer = StaleMessage();
    ASSERT_EQ(fromBuffer.Unflatten(buffer.data(), flat.size()), B_OK);
    ExpectSample(fromBuffer);
    EXPECT_EQ(fromBuffer.Flatten(), flat);

    BMallocIO stream;
    ssize_t written = 0;
    ASSERT_EQ(original.Flatten(&stream, &written), B_OK);
    EXPECT_EQ(written, ssize_t(flat.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(stream.Buffer()), stream.BufferLength()), flat);
    // Writing left the position at the end, so without this the read would find no data.
    stream.Seek(0, SEEK_SET);
    BMessage fromStream = StaleMessage();
    ASSERT_EQ(fromStream.Unflatten(&stream), B_OK);
    ExpectSample(fromStream);

    BMessage empty;
    std::string emptyFlat = empty.Flatten();
    BMessage fromEmpty = StaleMessage();
    ASSERT_EQ(fromEmpty.Unflatten(emptyFlat.data(), emptyFlat.size()), B_OK);
    ExpectEmpty(fromEmpty);
}

TEST(MessageFlatten, StreamsHoldMessagesBackToBackAndSurvivePartialTransfers) {
    BMessage first(FourCC("one!"));
    first.AddString("name", "first");
    BMessage second(FourCC("two!"));
    second.AddInt32("n", 2);

    TrickleIO trickle;
    // Neither call may take a short write for an error, nor for the whole message: each has to
    // carry on from the byte it reached.
    ASSERT_EQ(first.Flatten(&trickle), B_OK);
    ASSERT_EQ(second.Flatten(&trickle), B_OK);
    trickle.Data().Seek(0, SEEK_SET);
    BMessage read;
    // Must take exactly the bytes the first header declares. One byte more would eat into the
    // magic of the second message, and the next read would fail.
    ASSERT_EQ(read.Unflatten(&trickle), B_OK);
    EXPECT_EQ(read.what, FourCC("one!"));
    EXPECT_STREQ(read.GetString("name", nullptr), "first");
    ASSERT_EQ(read.Unflatten(&trickle), B_OK);
    EXPECT_EQ(read.what, FourCC("two!"));
    EXPECT_EQ(read.GetInt32("n", 0), 2);
    // At the end of the stream there is nothing more to read.
    EXPECT_EQ(read.Unflatten(&trickle), B_BAD_DATA);
    ExpectEmpty(read);
}

TEST(MessageFlatten, StreamErrorsReachTheCaller) {
    const BMessage message = SampleMessage();
    FailingIO failing;
    EXPECT_EQ(message.Flatten(&failing), B_PERMISSION_DENIED);
    EXPECT_EQ(message.Flatten(static_cast<BDataIO*>(nullptr)), B_BAD_VALUE);
    BMessage read = StaleMessage();
    EXPECT_EQ(read.Unflatten(&failing), B_PERMISSION_DENIED);
    ExpectEmpty(read);

    // A fixed buffer that fills up takes part of the message and then nothing more.
    std::vector<char> small(size_t(message.FlattenedSize()) - 1);
    BMemoryIO full(small.data(), small.size());
    ssize_t written = -7;
    EXPECT_EQ(message.Flatten(&full, &written), B_IO_ERROR);
    // The count is written on success only; -7 is a value no write could report, so it shows that
    // the variable was left alone.
    EXPECT_EQ(written, -7);
}

TEST(MessageFlatten, StreamDoesNotBelieveAHugeDeclaredSize) {
    // Far beyond the limit: refused from the header alone.
    std::string huge =
        "VMSG"s + Le32(1) + Le32(0) + Le32(0x40000000) + Le32(0) + std::string(100, 'z');
    BMemoryIO hugeStream(huge.data(), huge.size());
    BMessage read = StaleMessage();
    EXPECT_EQ(read.Unflatten(&hugeStream), B_BAD_DATA);
    ExpectEmpty(read);
    // Position 20 is just after the header, so not one of the 100 bytes that follow was touched.
    EXPECT_EQ(hugeStream.Position(), 20) << "read past a header it should not have believed";

    // Within the limit but far more than the stream holds: fails when the data runs out.
    std::string lying =
        "VMSG"s + Le32(1) + Le32(0) + Le32(32 << 20) + Le32(1) + std::string(100, 'z');
    BMemoryIO lyingStream(lying.data(), lying.size());
    EXPECT_EQ(read.Unflatten(&lyingStream), B_BAD_DATA);
    ExpectEmpty(read);
}

TEST(MessageFlatten, EveryTruncationFailsCleanly) {
    const std::string flat = SampleMessage().Flatten();
    // Stops one short of the full size, as the whole message is valid. From 20 bytes on the header
    // is complete and still declares the full size, so a prefix cannot pass for a smaller message.
    for (size_t length = 0; length < flat.size(); length++) {
        BMessage fromBuffer = StaleMessage();
        ASSERT_EQ(fromBuffer.Unflatten(flat.data(), length), B_BAD_DATA) << length;
        ExpectEmpty(fromBuffer);

        BMemoryIO stream(flat.data(), length);
        BMessage fromStream = StaleMessage();
        ASSERT_EQ(fromStream.Unflatten(&stream), B_BAD_DATA) << length;
        ExpectEmpty(fromStream);
    }
}

TEST(MessageFlatten, MalformedInputIsRejected) {
    const std::string n = Int32Bytes(1);
    // Field "n" is at offset 20: its name length at 24, value count at 28, first value
    // length at 33.
    const std::string valid =
        RawMessage(FourCC("TEST"), {{B_INT32_TYPE, "n", {n}}, {B_STRING_TYPE, "s", {"hi\0"s}}});
    {
        BMessage message;
        // The unpatched bytes must be accepted, or the cases below that patch them would prove
        // nothing about the one thing each of them changes.
        ASSERT_EQ(message.Unflatten(valid.data(), valid.size()), B_OK);
    }
    std::string badMagic = valid;
    badMagic[0] = 'X';
    // The declared total is raised along with the added byte, from 61 to 62, so the size check
    // passes and the stray byte is found only after the last field has been read.
    std::string trailing = WithUint32At(valid + "\0"s, 12, uint32(valid.size() + 1));
    // Wraps one value in an otherwise correct message, so that a refusal can only be about that
    // type and the bytes of the value.
    const auto single = [](uint32 type, std::string value) {
        return RawMessage(0, {{type, "v", {std::move(value)}}});
    };
    // Pointers have the size of the platform's own, so the wrong length is derived from it: 9
    // bytes where pointers have 8.
    const std::string pointerPlusOne(sizeof(void*) + 1, '\0');
    // The patched counts fail in different ways. With a field count of 1, the 20 bytes of "s" are
    // left over; with 3, the data ends before a third field. With a value count of 2, the type
    // code of "s" is read as a value length, far more than remains.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty input", ""},
        {"shorter than a header", valid.substr(0, 19)},
        {"wrong magic", badMagic},
        {"version 0", WithUint32At(valid, 4, 0)},
        {"version 2", WithUint32At(valid, 4, 2)},
        {"total size one short", WithUint32At(valid, 12, uint32(valid.size() - 1))},
        {"total size one over", WithUint32At(valid, 12, uint32(valid.size() + 1))},
        {"total size huge", WithUint32At(valid, 12, 0xffffffff)},
        {"total size below a header", WithUint32At(valid, 12, 4)},
        {"trailing garbage inside the declared size", trailing},
        {"field count too high", WithUint32At(valid, 16, 3)},
        {"field count too low", WithUint32At(valid, 16, 1)},
        {"field count huge", WithUint32At(valid, 16, 0xffffffff)},
        {"name length past the end", WithUint32At(valid, 24, 0xffffffff)},
        {"name length into the values", WithUint32At(valid, 24, 5)},
        {"value count huge", WithUint32At(valid, 28, 0xffffffff)},
        {"value count too high", WithUint32At(valid, 28, 2)},
        {"value length huge", WithUint32At(valid, 33, 0xffffffff)},
        {"value length 2^31", WithUint32At(valid, 33, 0x80000000)},
        {"empty name", RawMessage(0, {{B_INT32_TYPE, "", {n}}})},
        {"name with a NUL", RawMessage(0, {{B_INT32_TYPE, "a\0b"s, {n}}})},
        {"duplicate names", RawMessage(0, {{B_INT32_TYPE, "n", {n}}, {B_INT32_TYPE, "n", {n}}})},
        {"duplicate names of other types",
         RawMessage(0, {{B_INT32_TYPE, "n", {n}}, {B_STRING_TYPE, "n", {"x\0"s}}})},
        {"field without values", RawMessage(0, {{B_INT32_TYPE, "n", {}}})},
        {"field of any type", RawMessage(0, {{B_ANY_TYPE, "n", {n}}})},
        {"int32 of 3 bytes", single(B_INT32_TYPE, "abc")},
        {"int32 of 5 bytes", single(B_INT32_TYPE, "abcde")},
        {"uint32 of 8 bytes", single(B_UINT32_TYPE, std::string(8, '\0'))},
        {"float of 8 bytes", single(B_FLOAT_TYPE, std::string(8, '\0'))},
        {"bool of 0 bytes", single(B_BOOL_TYPE, "")},
        {"bool of 2 bytes", single(B_BOOL_TYPE, "\1\1")},
        {"int8 of 4 bytes", single(B_INT8_TYPE, n)},
        {"int64 of 4 bytes", single(B_INT64_TYPE, n)},
        {"double of 4 bytes", single(B_DOUBLE_TYPE, n)},
        {"point of 4 bytes", single(B_POINT_TYPE, n)},
        {"rect of 12 bytes", single(B_RECT_TYPE, std::string(12, '\0'))},
        {"messenger of 8 bytes", single(B_MESSENGER_TYPE, std::string(8, '\0'))},
        {"pointer one byte too long", single(B_POINTER_TYPE, pointerPlusOne)},
        {"empty string", single(B_STRING_TYPE, "")},
        {"string without NUL", single(B_STRING_TYPE, "hi")},
        {"string with an inner NUL", single(B_STRING_TYPE, "a\0b\0"s)},
        {"string of NULs", single(B_STRING_TYPE, "\0\0"s)},
        {"ref without NUL", single(B_REF_TYPE, "/boot")},
        {"empty ref", single(B_REF_TYPE, "")},
    };
    for (const Case& c : cases) {
        BMessage message = StaleMessage();
        EXPECT_EQ(message.Unflatten(c.bytes.data(), c.bytes.size()), B_BAD_DATA) << c.what;
        ExpectEmpty(message);
        // The same bytes must also fail as a stream, where the amount to read comes from the
        // header and not from the caller. With the total one short, the stream reader takes 60
        // bytes and the last string loses its NUL.
        BMemoryIO stream(c.bytes.data(), c.bytes.size());
        BMessage fromStream = StaleMessage();
        EXPECT_EQ(fromStream.Unflatten(&stream), B_BAD_DATA) << c.what;
        ExpectEmpty(fromStream);
    }
}

TEST(MessageFlatten, OpaqueValuesAreKeptAndNestedOnesCheckedWhenRead) {
    const std::string bytes =
        RawMessage(FourCC("TEST"), {{FourCC("ZZZZ"), "custom", {"", "\xff\0\xfe"s}},
                                    {B_MESSAGE_TYPE, "nested", {"not a message"}},
                                    {B_STRING_TYPE, "text", {"\0"s}}});
    BMessage message;
    ASSERT_EQ(message.Unflatten(bytes.data(), bytes.size()), B_OK);
    // A type the reader has no rule for is kept as it came, an empty value included, and written
    // back unchanged, so a program can pass on fields it does not understand.
    EXPECT_EQ(message.Flatten(), bytes);
    BMessage nested = StaleMessage();
    // The outer message was accepted although this value is no message: nested bytes are checked
    // only when asked for, and the failure clears the target, not the outer message.
    EXPECT_EQ(message.FindMessage("nested", &nested), B_BAD_DATA);
    ExpectEmpty(nested);
    EXPECT_STREQ(message.GetString("text", nullptr), "");
}

TEST(MessageFlatten, CanReadAMessageFromOneOfItsOwnValues) {
    BMessage inner(FourCC("innr"));
    inner.AddString("label", "a label long enough to live outside any small-string buffer");
    BMessage message(FourCC("outr"));
    message.AddMessage("inner", &inner);
    // Source and target are the same object: the bytes being parsed belong to the message that is
    // being replaced. They must stay alive until parsing is done, or the long label would be read
    // from freed memory.
    ASSERT_EQ(message.FindMessage("inner", &message), B_OK);
    EXPECT_EQ(message.what, FourCC("innr"));
    EXPECT_STREQ(message.GetString("label", nullptr),
                 "a label long enough to live outside any small-string buffer");
    EXPECT_FALSE(message.HasData("inner", B_MESSAGE_TYPE));
}

TEST(MessageFlatten, DeliveryDetailsAreNotPartOfTheFlattenedForm) {
    BMessage dropped(FourCC("drop"));
    dropped.AddInt32("n", 1);
    dropped._SetDropped(BPoint(10, 20), BPoint(1, 2));
    dropped._SetIsReply(true);
    std::string flat = dropped.Flatten();
    // The flattened bytes equal those of a plain message with the one field, so neither the drop
    // points nor the reply mark is stored.
    EXPECT_EQ(flat, RawMessage(FourCC("drop"), {{B_INT32_TYPE, "n", {Int32Bytes(1)}}}));

    BMessage read;
    // Delivery details are set on the target first, so the checks below show that reading clears
    // them and does not merely fail to set them.
    read._SetDropped(BPoint(5, 5), BPoint());
    read._SetIsReply(true);
    read._SetPrevious(dropped);
    ASSERT_EQ(read.Unflatten(flat.data(), flat.size()), B_OK);
    EXPECT_FALSE(read.WasDropped());
    EXPECT_EQ(read.DropPoint(), BPoint());
    EXPECT_FALSE(read.IsReply());
    EXPECT_EQ(read.Previous(), nullptr);
}

TEST(MessageFlatten, ASenderWaitingOnAReplacedMessageHearsNoReplyWillCome) {
    std::string flat = BMessage(FourCC("new!")).Flatten();
    // The test holds a reference of its own to each waiter, so it can still look at them after the
    // messages have let go. One is for replacement by Unflatten, the other for assignment.
    auto unflattened = std::make_shared<BMessage::ReplyWaiter>();
    auto assigned = std::make_shared<BMessage::ReplyWaiter>();
    BMessage first(FourCC("ask1"));
    first._SetReplyWaiter(unflattened);
    BMessage second(FourCC("ask2"));
    second._SetReplyWaiter(assigned);

    ASSERT_EQ(first.Unflatten(flat.data(), flat.size()), B_OK);
    EXPECT_TRUE(unflattened->done);
    // Done with a null reply is how a waiting sender is told that no answer will come; without it
    // the sender would go on waiting for a message that no longer exists.
    EXPECT_EQ(unflattened->reply, nullptr);
    EXPECT_FALSE(first.IsSourceWaiting());

    second = BMessage(FourCC("new!"));
    EXPECT_TRUE(assigned->done);
    EXPECT_EQ(assigned->reply, nullptr);
    EXPECT_FALSE(second.IsSourceWaiting());
}

// Mutates a valid flattened message at random and reads the result: the reader must never
// crash or read out of bounds (ASan builds check the latter), must leave a rejected message
// empty, and must only accept what it can write back byte for byte.
TEST(MessageFlatten, RandomlyMutatedInputNeverBreaksTheReader) {
    const std::string base = SampleMessage().Flatten();
    // A fixed seed gives the same mutations on each run with the same standard library, so a round
    // number printed by a failure can be found again.
    std::mt19937 random(0x5eed);
    // Gives a number from 0 to bound - 1. The bound must be at least 1, since 0 - 1 would wrap
    // round to the largest size_t; hence the checks for empty data before it is used.
    const auto below = [&](size_t bound) {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(random);
    };
    // Values that tend to break size arithmetic: 0xfffffffc wraps to 0 in 32 bits when 4 is added,
    // 0x80000000 turns negative as an int32, and the base size is a believable length that is
    // wrong in most places.
    const uint32 bigValues[] = {0xffffffff, 0xfffffffc,          0x80000000, 0x7fffffff,
                                0x04000001, uint32(base.size()), 0};
    int accepted = 0;
    int rejected = 0;
    for (int round = 0; round < 4000; round++) {
        std::string data = base;
        // One to three mutations a round, each applied to the result of the one before, so the
        // data may have grown or shrunk by the time the next picks its place.
        for (size_t mutations = 1 + below(3); mutations > 0; mutations--) {
            // With equal chance: flip one bit, insert 1 to 8 random bytes, erase 1 to 16, or
            // overwrite four bytes with a chosen number.
            switch (below(4)) {
            case 0:
                if (!data.empty())
                    data[below(data.size())] ^= char(1 << below(8));
                break;
            case 1: {
                std::string inserted(1 + below(8), '\0');
                for (char& byte : inserted)
                    byte = char(below(256));
                // The + 1 allows the position just past the last byte, so bytes can be appended as
                // well.
                data.insert(below(data.size() + 1), inserted);
                break;
            }
            case 2:
                if (!data.empty()) {
                    size_t at = below(data.size());
                    // The length is limited by what remains after the position: with 5 bytes left,
                    // between 1 and 5 are erased.
                    data.erase(at, 1 + below(std::min<size_t>(16, data.size() - at)));
                }
                break;
            case 3:
                if (data.size() >= 4) {
                    // Half of the time an extreme value, otherwise one from 0 to 63, which is
                    // small enough to pass for a real count or length and so gets deeper into the
                    // reader.
                    uint32 value =
                        below(2) ? bigValues[below(std::size(bigValues))] : uint32(below(64));
                    // The last offset that can be drawn is size - 4, so the four bytes always fit
                    // and the data keeps its length.
                    data = WithUint32At(data, below(data.size() - 3), value);
                }
                break;
            }
        }
        // Mostly keep the declared size truthful, so that the mutations reach the fields
        // instead of all stopping at the size check.
        if (data.size() >= 16 && below(4) != 0)
            data = WithUint32At(data, 12, uint32(data.size()));

        BMessage message = StaleMessage();
        status_t status = message.Unflatten(data.data(), data.size());
        if (status == B_OK) {
            accepted++;
            // Equality with the input is stricter than a successful read: bytes that were skipped
            // or quietly corrected would be missing or different when written back.
            ASSERT_EQ(message.Flatten(), data) << "round " << round;
            BMessage again;
            ASSERT_EQ(again.Unflatten(data.data(), data.size()), B_OK);
            ReadEverything(message);
        } else {
            rejected++;
            ASSERT_EQ(status, B_BAD_DATA) << "round " << round;
            ASSERT_EQ(message.what, 0u);
            ASSERT_TRUE(message.IsEmpty());
        }

        // Read separately even when the buffer was refused, because the two can rightly differ: a
        // total smaller than the data is an error in a buffer, but in a stream the rest may belong
        // to the next message.
        BMemoryIO stream(data.data(), data.size());
        BMessage fromStream = StaleMessage();
        status = fromStream.Unflatten(&stream);
        if (status == B_OK) {
            // A stream message ends where its header says, whatever follows.
            std::string flat = fromStream.Flatten();
            ASSERT_EQ(flat, data.substr(0, flat.size())) << "round " << round;
        } else {
            ASSERT_EQ(status, B_BAD_DATA) << "round " << round;
            ASSERT_TRUE(fromStream.IsEmpty());
        }
    }
    // Both outcomes must be common, or the mutations are not exercising the reader.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);
}
