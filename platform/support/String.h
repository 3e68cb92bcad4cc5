// A growable text, always NUL-terminated. A null pointer is taken as the empty text.
#pragma once

#include <string>

#include "SupportDefs.h"

// Wraps one std::string; the edits return *this so that calls chain, as in text << name << 3. In
// the edits, an offset or length out of range leaves the text as it is or is cut to fit.
class BString {
public:
    BString() = default;
    BString(const char* text) : fText(text ? text : "") {}
    BString(const char* text, int32 maxLength);
    BString(const std::string& text) : fText(text) {}

    // The pointer holds only until the text is next changed or destroyed.
    const char* String() const { return fText.c_str(); }
    const std::string& Std() const { return fText; }
    // Counts bytes, not characters: a letter that UTF-8 stores in two bytes counts as 2.
    int32 Length() const { return int32(fText.size()); }
    bool IsEmpty() const { return fText.empty(); }

    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 maxLength);
    BString& operator=(const char* text) { return SetTo(text); }
    BString& operator+=(const char* text);
    BString& operator+=(const BString& text) { return *this += text.String(); }
    BString& operator+=(char c);
    BString& operator<<(const char* text) { return *this += text; }
    BString& operator<<(const BString& text) { return *this += text; }
    BString& operator<<(int32 value);
    BString& operator<<(uint32 value);
    BString& operator<<(int64 value);
    BString& operator<<(float value);
    BString& Append(const char* text, int32 length);
    BString& Prepend(const char* text);
    BString& Truncate(int32 newLength);
    BString& Remove(int32 from, int32 length);
    BString& ReplaceAll(const char* from, const char* to);
    BString& ToLower();

    // Index of the first or last occurrence, or B_ERROR when there is none.
    int32 FindFirst(const char* text, int32 fromOffset = 0) const;
    int32 FindFirst(char c, int32 fromOffset = 0) const;
    int32 FindLast(const char* text) const;
    int32 FindLast(char c) const;
    // Returns into, not this text, so a chained call works on the copy.
    BString& CopyInto(BString& into, int32 fromOffset, int32 length) const;
    bool StartsWith(const char* prefix) const;
    bool EndsWith(const char* suffix) const;

    int Compare(const char* text) const;
    int ICompare(const char* text) const;
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator!=(const char* text) const { return Compare(text) != 0; }
    // Compares the full lengths, embedded NULs included, whereas the const char* forms stop at the
    // argument's NUL.
    bool operator==(const BString& o) const { return fText == o.fText; }
    bool operator!=(const BString& o) const { return fText != o.fText; }
    bool operator<(const BString& o) const { return fText < o.fText; }
    // The index is not checked: 0 to Length() is valid, and Length() itself reads the closing NUL.
    char operator[](int32 index) const { return fText[size_t(index)]; }

private:
    std::string fText;
};

BString operator+(const BString& a, const char* b);
