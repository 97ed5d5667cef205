// Script results as short texts, so that a table of binding cases can say
// what a call answers in one string: "nil", "true", "false", a number as
// "%g" prints it, "'text'" or "handle", separated by blanks.
#pragma once

#include "support/ScriptCalls.h"

#include <cstdio>
#include <string>
#include <vector>

namespace QelTest
{

inline std::string ResultText(const ScriptValue& v)
{
    switch (v.iType)
    {
    case ScriptValue::kTypeNil: return "nil";
    case ScriptValue::kTypeBoolean: return v.GetBooleanValue() ? "true" : "false";
    case ScriptValue::kTypeString: return std::string("'") + (v.pString ? v.pString : "") + "'";
    case ScriptValue::kTypeHandle: return "handle";
    case ScriptValue::kTypeNumber:
    {
        char a[32];
        snprintf(a, sizeof(a), "%g", (double)v.fNumber);
        // -0 reads as 0: the sign of a zero is nothing a script sees.
        return a[0] == '-' && a[1] == '0' && a[2] == 0 ? "0" : a;
    }
    default: return "?";
    }
}

inline std::string ResultText(const std::vector<ScriptValue>& a)
{
    std::string s;
    for (const ScriptValue& v : a) s += (s.empty() ? "" : " ") + ResultText(v);
    return s;
}

} // namespace QelTest
