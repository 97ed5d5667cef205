// Engine script values of one type each, for building variables and tables
// in tests.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"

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

} // namespace QelTest
