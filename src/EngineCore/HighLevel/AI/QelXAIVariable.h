//------------------------------------------------------------------------------
// The extension interface's script value: what the host and plug-ins pass to
// the engine and receive from it (event arguments, hook arguments). A type
// byte and a value word; a string points at text the caller keeps alive.
// On this 64-bit target the value word is pointer-sized, after four bytes of
// padding.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace QelX
{

struct AIVariable
{
    enum Type : Torvane::EngineCore::uint8
    {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
    };

    Torvane::EngineCore::uint8 iType = kTypeNil;
    Torvane::EngineCore::uint8 aReserved[3] = {0, 0, 0};
    Torvane::EngineCore::uint32 iPadding = 0;
    union
    {
        float fNumber;
        const char* pString;
        Torvane::EngineCore::uint8 bBoolean;
        Torvane::EngineCore::uint32 iHandle;
    };

    AIVariable() : pString(nullptr) {}
    void SetNil()
    {
        iType = kTypeNil;
        pString = nullptr;
    }
    void SetNumber(float f)
    {
        SetNil();
        iType = kTypeNumber;
        fNumber = f;
    }
    void SetString(const char* p)
    {
        iType = kTypeString;
        pString = p;
    }
    void SetBoolean(bool b)
    {
        SetNil();
        iType = kTypeBoolean;
        bBoolean = b ? 1 : 0;
    }
};

static_assert(sizeof(AIVariable) == 16, "type byte, reserved bytes, padding and a pointer-sized value");

} // namespace QelX
