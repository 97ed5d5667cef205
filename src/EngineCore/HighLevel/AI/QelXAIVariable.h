//------------------------------------------------------------------------------
// The extension interface's script value: what compiled AI models, the
// script bindings, the host and plug-ins exchange. It owns nothing: a string
// points at text that lives elsewhere (the string pool, a literal, engine
// memory), an engine thing travels as a 1-based handle into the AI stack's
// table of temporary handles.
//
// 16 bytes on this target: the type byte, three reserved bytes, four bytes of
// padding and a pointer-sized value. "The value word" is the union member
// that the type selects; setters clear the whole union first, so that two
// values of one type and value compare equal bit for bit.
//
// Text made on the way (a number printed, a concatenation, a string a binding
// returns) is carved from the string pool, a fixed 512 KB ring shared by the
// whole program: a text stays valid until later requests wrap back over it.
// Main thread only.
//
// Index:
//   construction and assignment   constructors, operator=, Set...
//   tests and conversions         Is..., Get...Value, StringToFloat, FloatToString
//   comparison                    ==, !=, <, <=, >, >=
//   arithmetic, logic, concat     + - * / unary -, +=, |, &, <<
//   string pool                   GetStringPoolBuffer, GetStringPoolBufferAndCopy
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstdint>

namespace QelX
{

struct AIVariable
{
    typedef Torvane::EngineCore::uint8 uint8;
    typedef Torvane::EngineCore::uint32 uint32;

    enum Type : uint8
    {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeHandle = 0x80,
    };

    uint8 iType = kTypeNil;
    // Zero in a new value; assignment leaves them as they are.
    uint8 aReserved[3] = {0, 0, 0};
    uint32 iPadding = 0;
    union
    {
        float fNumber;
        const char* pString;
        uint8 bBoolean;
        uint32 iHandle;
        // The whole value word. The setters and copies write it in one
        // store: a copy reads it whole, and the processor cannot hand a
        // whole-word read the parts of two smaller stores still on their
        // way to memory, so each call's freshly packed values would wait.
        std::uintptr_t iWord;
    };

    //--------------------------------------------------------------------------
    // Construction and assignment
    //--------------------------------------------------------------------------
    AIVariable() : iWord(0) {}
    AIVariable(const AIVariable& o) : iType(o.iType), iWord(o.iWord) {}
    AIVariable(bool b) : iWord(0) { SetBooleanValue(b); }
    AIVariable(float f) : iWord(0) { SetNumberValue(f); }
    // Literals such as 0.5 in compiled models: stored as the 32-bit number.
    AIVariable(double d) : iWord(0) { SetNumberValue((float)d); }
    AIVariable(int i) : iWord(0) { SetNumberValue((float)i); }
    AIVariable(const char* p) : iWord(0) { SetStringValue(p); }

    // Type and value only: the reserved bytes stay.
    AIVariable& operator=(const AIVariable& o)
    {
        iType = o.iType;
        iWord = o.iWord;
        return *this;
    }
    AIVariable& operator=(float f)
    {
        SetNumberValue(f);
        return *this;
    }
    AIVariable& operator=(int i)
    {
        SetNumberValue((float)i);
        return *this;
    }
    AIVariable& operator=(unsigned char i)
    {
        SetNumberValue((float)i);
        return *this;
    }
    AIVariable& operator=(bool b)
    {
        SetBooleanValue(b);
        return *this;
    }
    AIVariable& operator=(const char* p)
    {
        SetStringValue(p);
        return *this;
    }

    // The type with a value word of 0; the reserved bytes stay.
    void SetType(uint8 i)
    {
        iType = i;
        iWord = 0;
    }
    void SetNumberValue(float f)
    {
        iType = kTypeNumber;
        iWord = __builtin_bit_cast(uint32, f);
    }
    void SetBooleanValue(bool b)
    {
        iType = kTypeBoolean;
        iWord = b ? 1 : 0;
    }
    // Not copied: the text must outlive the value's use.
    void SetStringValue(const char* p)
    {
        SetType(kTypeString);
        pString = p;
    }
    void SetHandleValue(uint32 i)
    {
        iType = kTypeHandle;
        iWord = i;
    }
    // The names the host-facing code has used all along.
    void SetNil() { SetType(kTypeNil); }
    void SetNumber(float f) { SetNumberValue(f); }
    void SetString(const char* p) { SetStringValue(p); }
    void SetBoolean(bool b) { SetBooleanValue(b); }

    //--------------------------------------------------------------------------
    // Type tests and conversions
    //--------------------------------------------------------------------------
    uint8 GetType() const { return iType; }
    bool CheckType(uint8 i) const { return iType == i; }
    bool IsNil() const { return iType == kTypeNil; }
    bool IsNumber() const { return iType == kTypeNumber; }
    bool IsString() const { return iType == kTypeString; }
    bool IsBoolean() const { return iType == kTypeBoolean; }
    bool IsHandle() const { return iType == kTypeHandle; }
    uint32 GetHandleValue() const { return iType == kTypeHandle ? iHandle : 0; }
    bool CanConvertToString() const { return iType == kTypeString || iType == kTypeNumber; }
    bool CanConvertToNumber() const;

    // The C library's strtof in the "C" locale: true only when at least one
    // character converted and nothing but blanks follows.
    static bool StringToFloat(const char* pText, float& f);
    static float StringToFloat(const char* pText);
    // "%g" in the "C" locale, in 32 bytes of the pool; "" when the pool
    // gives nothing.
    static const char* FloatToString(float f);

    // A number; a string's text converted (0 when it does not convert);
    // anything else 0.
    float GetNumberValue() const;
    // A string's text ("" for a null address); a number printed; else null.
    const char* GetStringValue() const;
    // The value's truth: a boolean its value, nil false, all else true (the
    // number 0, the empty string and any handle included).
    bool GetBooleanValue() const { return iType == kTypeBoolean ? bBoolean != 0 : iType != kTypeNil; }
    explicit operator bool() const { return GetBooleanValue(); }
    // Truncated toward zero; NaN gives 0 and numbers beyond the range (the
    // infinities too) its nearest end.
    explicit operator int() const;
    explicit operator unsigned char() const;

    //--------------------------------------------------------------------------
    // Comparison
    //--------------------------------------------------------------------------
    bool operator==(const AIVariable& o) const;
    bool operator==(float f) const { return iType == kTypeNumber && fNumber == f; }
    bool operator==(int i) const { return iType == kTypeNumber && fNumber == (float)i; }
    bool operator==(bool b) const { return iType == kTypeBoolean && (bBoolean != 0) == b; }
    bool operator==(const char* p) const;
    bool operator!=(const AIVariable& o) const { return !(*this == o); }
    bool operator!=(float f) const { return !(*this == f); }
    bool operator!=(int i) const { return !(*this == i); }
    bool operator!=(bool b) const { return !(*this == b); }
    bool operator!=(const char* p) const { return !(*this == p); }

    bool operator<(float f) const { return GetNumberValue() < f; }
    bool operator<=(float f) const { return GetNumberValue() <= f; }
    bool operator>(float f) const { return GetNumberValue() > f; }
    bool operator>=(float f) const { return GetNumberValue() >= f; }
    bool operator<(int i) const { return GetNumberValue() < (float)i; }
    bool operator<=(int i) const { return GetNumberValue() <= (float)i; }
    bool operator>(int i) const { return GetNumberValue() > (float)i; }
    bool operator>=(int i) const { return GetNumberValue() >= (float)i; }
    bool operator<(const AIVariable& o) const { return GetNumberValue() < o.GetNumberValue(); }
    bool operator<=(const AIVariable& o) const { return GetNumberValue() <= o.GetNumberValue(); }
    bool operator>(const AIVariable& o) const { return GetNumberValue() > o.GetNumberValue(); }
    bool operator>=(const AIVariable& o) const { return GetNumberValue() >= o.GetNumberValue(); }

    //--------------------------------------------------------------------------
    // Arithmetic: new numbers in 32-bit float arithmetic
    //--------------------------------------------------------------------------
    AIVariable operator+(float f) const { return AIVariable(GetNumberValue() + f); }
    AIVariable operator+(int i) const { return AIVariable(GetNumberValue() + (float)i); }
    AIVariable operator+(const AIVariable& o) const { return AIVariable(GetNumberValue() + o.GetNumberValue()); }
    AIVariable operator-(float f) const { return AIVariable(GetNumberValue() - f); }
    AIVariable operator-(int i) const { return AIVariable(GetNumberValue() - (float)i); }
    AIVariable operator-(const AIVariable& o) const { return AIVariable(GetNumberValue() - o.GetNumberValue()); }
    AIVariable operator*(float f) const { return AIVariable(GetNumberValue() * f); }
    AIVariable operator*(int i) const { return AIVariable(GetNumberValue() * (float)i); }
    AIVariable operator*(const AIVariable& o) const { return AIVariable(GetNumberValue() * o.GetNumberValue()); }
    AIVariable operator/(float f) const { return AIVariable(GetNumberValue() / f); }
    AIVariable operator/(const AIVariable& o) const { return AIVariable(GetNumberValue() / o.GetNumberValue()); }
    AIVariable operator-() const { return AIVariable(-GetNumberValue()); }
    AIVariable& operator+=(int i)
    {
        *this = *this + i;
        return *this;
    }

    //--------------------------------------------------------------------------
    // Logic (the script's or and and) and concatenation
    //--------------------------------------------------------------------------
    AIVariable operator|(const AIVariable& o) const { return GetBooleanValue() ? *this : o; }
    AIVariable operator&(const AIVariable& o) const { return GetBooleanValue() ? o : *this; }
    AIVariable operator&(bool b) const { return GetBooleanValue() ? AIVariable(b) : *this; }
    AIVariable operator<<(const AIVariable& o) const { return Concat(*this, o); }
    // The texts of both sides in new pool bytes; the one text itself when
    // only one side has text; else "".
    static AIVariable Concat(const AIVariable& a, const AIVariable& b);

    //--------------------------------------------------------------------------
    // String pool
    //--------------------------------------------------------------------------
    static char* const pStringPool;
    static constexpr uint32 iStringPoolSize = 0x80000;
    static uint32 iStringPoolCursor;

    // n bytes at the cursor, or at the start when they do not fit before the
    // end (older texts are overwritten); null, with a logged error, for more
    // than the whole pool.
    static char* GetStringPoolBuffer(uint32 n);
    // n bytes holding the first n - 1 characters of the text and a zero;
    // null for a null text, n = 0, or no pool bytes.
    static char* GetStringPoolBufferAndCopy(uint32 n, const char* pText);
    // A copy of the text with its zero; null for a null text or no pool bytes.
    static char* GetStringPoolBufferAndCopy(const char* pText);
};

static_assert(sizeof(AIVariable) == 16, "type byte, reserved bytes, padding and a pointer-sized value");

inline bool operator==(bool b, const AIVariable& v)
{
    return v == b;
}
inline bool operator!=(bool b, const AIVariable& v)
{
    return v != b;
}
inline AIVariable operator+(float f, const AIVariable& v)
{
    return AIVariable(f + v.GetNumberValue());
}
inline AIVariable operator+(int i, const AIVariable& v)
{
    return AIVariable((float)i + v.GetNumberValue());
}
inline AIVariable operator-(float f, const AIVariable& v)
{
    return AIVariable(f - v.GetNumberValue());
}
inline AIVariable operator*(float f, const AIVariable& v)
{
    return AIVariable(f * v.GetNumberValue());
}
inline AIVariable operator*(int i, const AIVariable& v)
{
    return AIVariable((float)i * v.GetNumberValue());
}
inline AIVariable operator/(float f, const AIVariable& v)
{
    return AIVariable(f / v.GetNumberValue());
}
inline AIVariable operator<<(const char* p, const AIVariable& v)
{
    return AIVariable::Concat(AIVariable(p), v);
}

// N values side by side, all nil: the result of the functions that answer
// several values.
template <unsigned N>
struct AIVariables
{
    AIVariable aValues[N];

    AIVariable& operator[](unsigned i) { return aValues[i]; }
    const AIVariable& operator[](unsigned i) const { return aValues[i]; }
    static unsigned GetCount() { return N; }
};

} // namespace QelX
