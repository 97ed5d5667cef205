// Script results as short texts, so that a table of binding cases can say
// what a call answers in one string: "nil", "true", "false", a number as
// "%g" prints it, "'text'" or "handle", separated by blanks; and slots called
// with inputs listed at run time.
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

// A slot called with the inputs of a list built at run time (up to eight).
inline std::vector<ScriptValue> SlotWith(ScriptCalls& o, Torvane::EngineCore::uint32 iSlot,
                                         const std::vector<ScriptValue>& a, int iResults)
{
    switch (a.size())
    {
    case 0: return o.Slot(iSlot, {}, iResults);
    case 1: return o.Slot(iSlot, {a[0]}, iResults);
    case 2: return o.Slot(iSlot, {a[0], a[1]}, iResults);
    case 3: return o.Slot(iSlot, {a[0], a[1], a[2]}, iResults);
    case 4: return o.Slot(iSlot, {a[0], a[1], a[2], a[3]}, iResults);
    case 5: return o.Slot(iSlot, {a[0], a[1], a[2], a[3], a[4]}, iResults);
    case 6: return o.Slot(iSlot, {a[0], a[1], a[2], a[3], a[4], a[5]}, iResults);
    case 7: return o.Slot(iSlot, {a[0], a[1], a[2], a[3], a[4], a[5], a[6]}, iResults);
    case 8: return o.Slot(iSlot, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]}, iResults);
    default: ADD_FAILURE() << a.size() << " inputs"; return {};
    }
}

} // namespace QelTest
