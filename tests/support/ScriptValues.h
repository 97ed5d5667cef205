// Engine script values of one type each, and values nested to any depth,
// for building variables and tables in tests.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace QelTest
{

inline Torvane::EngineCore::AIVariable Number(float f)
{
    Torvane::EngineCore::AIVariable v;
    v.SetNumberValue(f);
    return v;
}

inline Torvane::EngineCore::AIVariable Text(const char* p)
{
    Torvane::EngineCore::AIVariable v;
    v.SetStringValue(Torvane::EngineCore::String(p));
    return v;
}

inline Torvane::EngineCore::AIVariable Boolean(bool b)
{
    Torvane::EngineCore::AIVariable v;
    v.SetBooleanValue(b);
    return v;
}

// Makes v a value nested iLevels deep, one container holding the next:
// tables only, or tables and hash tables in turn, the next under the empty
// key (which takes no string buffer, so the string pools stay as they were).
// The innermost value, nil, is left for the caller to set.
inline Torvane::EngineCore::AIVariable* NestedValue(Torvane::EngineCore::AIVariable& v, uint32_t iLevels,
                                                    bool bHashTablesToo)
{
    using Torvane::EngineCore::AIVariable;
    AIVariable* p = &v;
    for (uint32_t i = 0; i < iLevels; i++)
    {
        if (bHashTablesToo && i % 2)
        {
            p->SetType(AIVariable::kTypeHashTable);
            p->GetHashTableValue()->AddEmpty(Torvane::EngineCore::String());
            p = &p->GetHashTableValue()->GetAt(0);
        }
        else
        {
            p->SetType(AIVariable::kTypeTable);
            p->GetTableValue()->AddEmpty(1);
            p = &(*p->GetTableValue())[0];
        }
    }
    return p;
}

// The value reached from v through the first item of each table or hash
// table, and in iLevels how many containers led there.
inline const Torvane::EngineCore::AIVariable* Innermost(const Torvane::EngineCore::AIVariable& v,
                                                        uint32_t& iLevels)
{
    using Torvane::EngineCore::AIVariable;
    const AIVariable* p = &v;
    for (iLevels = 0;; iLevels++)
    {
        if (p->GetTableValue() && p->GetTableValue()->GetCount())
            p = &(*p->GetTableValue())[0];
        else if (p->GetHashTableValue() && p->GetHashTableValue()->GetCount())
            p = &p->GetHashTableValue()->GetAt(0);
        else
            return p;
    }
}

} // namespace QelTest
