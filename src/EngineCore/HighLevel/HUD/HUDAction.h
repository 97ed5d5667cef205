//------------------------------------------------------------------------------
// A HUD action: a program of commands that its tree runs. Callers outside
// the HUD hand it values through call-argument registers, which its commands
// read when it runs.
//
// So far an action carries its running mark and its registers (its tree
// keeps its tag); its commands come with the HUD.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Torvane
{
namespace EngineCore
{

class HUDAction
{
public:
    enum CallArgumentType : uint8
    {
        kCallArgumentNil = 0,
        kCallArgumentBoolean = 1,
        kCallArgumentNumber = 2,
        kCallArgumentString = 3,
    };

    static constexpr uint32 kCallArgumentRegisterCount = 4;

    // A register's value bytes: one byte, the float's four bytes, or the
    // text with its terminating zero.
    struct CallArgument
    {
        uint8 iType = kCallArgumentNil;
        Buffer oValue;
    };

    HUDAction() : bRunning(false), iCallArgumentCount(0) {}

    // While the action is in its tree's running list.
    bool IsRunning() const { return bRunning; }
    void SetRunning(bool b) { bRunning = b; }

    // Every used register back to nil; the count to 0.
    void ClearCallArguments();
    // Each takes the next register; false when all are taken.
    bool PushCallArgumentBoolean(bool b);
    bool PushCallArgumentNumber(float f);
    bool PushCallArgumentString(const char* pText);
    uint8 GetCallArgumentCount() const { return iCallArgumentCount; }
    const CallArgument& GetCallArgumentAt(uint32 i) const { return aCallArguments[i]; }

private:
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    bool PushCallArgument(uint8 iType, const void* pBytes, uint32 iSize);

    bool bRunning;
    uint8 iCallArgumentCount;
    CallArgument aCallArguments[kCallArgumentRegisterCount];
};

} // namespace EngineCore
} // namespace Torvane
