//------------------------------------------------------------------------------
// A HUD action: a small program that animates and drives its tree's
// components, run by the tree a frame at a time (RunOneFrame).
//
// Program: commands one after the other, each a command byte, its arguments
// and the end byte 255. An argument is a tag byte and its payload, the
// tagged values of CommandBuffer (1 to 10; a pointer is pointer-sized, so a
// program is only good inside this process and is never saved) or 11, a
// runtime value: a selector byte naming a value looked up when the command
// runs (the cursor, the user, a register).
//
// Registers 1 to 8: a call puts its arguments in registers 1, 2, ...; the
// copy commands put values in registers 5 to 8. Each holds a kind and the
// value's bytes.
//
// Index:
//   building and reading arguments, registers     HUDAction.cpp
//   the interpreter and its commands               HUDActionRun.cpp
//
// Arguments are read with the buffer's checked readers: one that would pass
// the program's end, or text without its terminator, reads as false, 0 or
// null, and the action finishes after that command.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/Kernel/CommandBuffer.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

class HUDElement;
class HUDTree;

class HUDAction
{
public:
    enum CommandType : uint8
    {
        kCommandCallAction = 2,
        kCommandSendMessageToObject = 3,
        kCommandSetVisible = 4,
        kCommandSetActive = 5,
        kCommandSetFocus = 6,
        kCommandSetPosition = 7,
        kCommandSetSize = 8,
        kCommandSetOpacity = 9,
        kCommandInterpolatePosition = 10,
        kCommandInterpolateSize = 11,
        kCommandInterpolateOpacity = 12,
        kCommandWait = 13,
        kCommandSetCursorVisible = 14,
        kCommandStartTimer = 15,
        kCommandPauseTimer = 16,
        kCommandStopTimer = 17,
        kCommandSetCursorPosition = 18,
        kCommandPlayMovie = 19,
        kCommandPauseMovie = 20,
        kCommandStopMovie = 21,
        kCommandInterpolateProgressValue = 22,
        kCommandSendMessageToUser = 23,
        kCommandStopAction = 24,
        kCommandPlaySound = 25,
        kCommandSetBackgroundColor = 26,
        kCommandSetForegroundColor = 27,
        kCommandSetBorderColor = 28,
        kCommandSetLabelText = 29,
        kCommandSetBackgroundImage = 30,
        kCommandInterpolateBackgroundColor = 31,
        kCommandInterpolateForegroundColor = 32,
        kCommandInterpolateBorderColor = 33,
        kCommandSetButtonText = 34,
        kCommandSetEditText = 35,
        kCommandEnterModalMode = 36,
        kCommandLeaveModalMode = 37,
        kCommandSetCheckText = 38,
        kCommandSetCheckState = 39,
        kCommandMatchScreenSpaceCenter = 40,
        kCommandMatchScreenSpaceBottomLeftCorner = 41,
        kCommandMatchScreenSpaceTopLeftCorner = 42,
        kCommandMatchScreenSpaceBottomRightCorner = 43,
        kCommandMatchScreenSpaceTopRightCorner = 44,
        kCommandInterpolateWidth = 45,
        kCommandInterpolateHeight = 46,
        kCommandSetWidth = 47,
        kCommandSetHeight = 48,
        kCommandMatchScreenSpaceWidth = 49,
        kCommandMatchScreenSpaceHeight = 50,
        kCommandCopyEditTextToRegister = 51,
        kCommandCopyTagToRegister = 52,
        kCommandCopyCheckStateToRegister = 53,
        kCommandCopyListItemTextToRegister = 54,
        kCommandCopyListLastSelectedIndexToRegister = 55,
        kCommandCopyProgressValueToRegister = 56,
        kCommandCopySliderValueToRegister = 57,
        kCommandSetRotation = 58,
        kCommandInterpolateRotation = 59,
        kCommandSetBackgroundImageUVOffset = 60,
        kCommandSetBackgroundImageUVScale = 61,
        kCommandStopSound = 62,
        kCommandPauseSound = 63,
        kCommandResumeSound = 64,
        kCommandPlaySoundLoop = 65,
        kCommandAddRotation = 66,
        kCommandRestart = 67,
    };

    // The kind of a register or of an argument as read; 0 is an empty
    // register.
    enum ArgumentType : uint8
    {
        kArgumentNone = 0,
        kArgumentBoolean = 1,
        kArgumentNumber = 2,
        kArgumentString = 3,
        kArgumentPointer = 4,
    };

    // Tags 1 to 10 are CommandBuffer's; 11 is a runtime value.
    static const uint8 kTagRuntimeValue = 11;
    static const uint8 kEndOfCommand = 255;

    enum RuntimeValue : uint8
    {
        kRuntimeButtonPressX1000 = 3,
        kRuntimeButtonPressY1000 = 4,
        kRuntimeUserMainObject = 5,
        kRuntimeUserMainCamera = 6,
        kRuntimeRegister1 = 7,
        kRuntimeRegister4 = 10,
        kRuntimeCursorX = 11,
        kRuntimeCursorY = 12,
        kRuntimeUser = 13,
        kRuntimeRegister5 = 14,
        kRuntimeRegister8 = 17,
    };

    static const uint32 kRegisterCount = 8;
    // Registers 1 to 4 take call arguments first; the copy commands address
    // registers 5 to 8 by an index 0 to 3.
    static const uint32 kFirstCopyRegister = 5;

    // Value bytes: one byte 0 or 1, a float, text with its terminating zero,
    // or a pointer-sized address.
    struct Register
    {
        uint8 iKind = kArgumentNone;
        Buffer oValue;

        bool GetBoolean() const;
        float GetNumber() const;
        const char* GetString() const;
        const void* GetPointer() const;
    };

    HUDAction();
    // Empties the registers and the program.
    ~HUDAction();

    HUDTree* GetTree() const { return pTree; }
    void SetTree(HUDTree* p)
    {
        pTree = p;
        pCheckedElement = nullptr;
    }
    const CommandBuffer& GetProgram() const { return oProgram; }
    // For tools and tests that write byte code directly.
    CommandBuffer& GetProgram() { return oProgram; }

    //--------------------------------------------------------------------------
    // Building: a command, its arguments, its end. Arguments are taken only
    // between BeginCommand and EndCommand.
    //--------------------------------------------------------------------------
    bool BeginCommand(CommandType eCommand);
    // Boolean: non-zero is true. Number: the bits of a float. String: the
    // address of the text (0 for null). Pointer: an address. Any other kind
    // appends nothing. False, with a message, outside a command.
    bool PushCommandArgument(ArgumentType eKind, uintptr_t iValue);
    bool PushCommandRuntimeArgument(RuntimeValue eValue);
    void EndCommand();
    // A command is open: begun and not yet ended.
    bool IsBuilding() const { return bBuilding; }
    // Every address literal of the program that names the object becomes 0,
    // so that a later object at the same address is never taken for it.
    void ForgetReference(const void* pObject);

    //--------------------------------------------------------------------------
    // Reading at the read position: each reader starts on a tag byte and
    // leaves the position after the argument.
    //--------------------------------------------------------------------------
    // The argument's kind without moving: 1 to 4 (a runtime value by what it
    // names, 0 for an empty register, 11 for a selector naming nothing), 10
    // for a pointer literal, 255 at the end byte, any other byte itself.
    uint8 CommandCheck_Type();
    bool CommandRead_Boolean();
    // The usual case, a float literal that fits, is read in line.
    float CommandRead_Number()
    {
        const uint32 iAt = oProgram.GetReadPosition();
        if (iAt < oProgram.GetSize() && oProgram.GetSize() - iAt >= 5 &&
            oProgram.GetData()[iAt] == CommandBuffer::kTagFloat)
        {
            float f;
            memcpy(&f, oProgram.GetData() + iAt + 1, 4);
            oProgram.SetReadPosition(iAt + 5);
            return f;
        }
        return ReadNumberArgument();
    }
    // The usual case, an address literal that fits, is read in line.
    const void* CommandRead_Pointer()
    {
        const uint32 iAt = oProgram.GetReadPosition();
        if (iAt < oProgram.GetSize() && oProgram.GetSize() - iAt > CommandBuffer::kPointerSize &&
            oProgram.GetData()[iAt] == CommandBuffer::kTagObject)
        {
            const void* p;
            memcpy(&p, oProgram.GetData() + iAt + 1, sizeof(p));
            oProgram.SetReadPosition(iAt + 1 + CommandBuffer::kPointerSize);
            return p;
        }
        return ReadPointerArgument();
    }
    // Null for no text. Text comes from the program or a register, never
    // from the bytes of an addressed object.
    const char* CommandRead_String();
    // A number argument that names a byte (opacity, channel, curve, index):
    // truncated toward zero into 0 .. 2^32 - 1, then its low byte.
    uint8 CommandRead_Byte() { return NumberToByte(CommandRead_Number()); }
    // Toward zero into 0 .. 2^32 - 1, then the low byte; not a number and
    // negatives give 0, too large the largest value.
    static uint8 NumberToByte(float f)
    {
        if (!(f > 0.0f)) return 0;
        if (f >= 4294967296.0f) return 0xFF;
        return (uint8)(uint32)f;
    }
    // Steps over one argument of any kind.
    void CommandSkipArgument();

    //--------------------------------------------------------------------------
    // Registers, numbered 1 to 8 (GetRegister)
    //--------------------------------------------------------------------------
    const Register& GetRegister(uint32 iNumber) const { return aRegisters[iNumber - 1]; }
    uint8 GetArgumentCount() const { return iArgumentCount; }
    // Register 5 + index; an index above 3 writes nothing.
    void RegisterSet_Boolean(uint8 iIndex, bool b);
    void RegisterSet_Number(uint8 iIndex, float f);
    void RegisterSet_String(uint8 iIndex, const char* pText);
    // Empties the registers of the last call and the count.
    void ClearCallArguments();
    // Each fills the next register; false once the eighth is taken.
    bool PushCallArgumentBoolean(bool b);
    bool PushCallArgumentNumber(float f);
    bool PushCallArgumentString(const char* pText);
    bool PushCallArgumentPointer(const void* p);

    bool CheckValidity() const { return true; }

    //--------------------------------------------------------------------------
    // Running (HUDActionRun.cpp)
    //--------------------------------------------------------------------------
    // One frame of dt seconds; bFinished becomes true when the program ran
    // to its end in this call.
    bool RunOneFrame(float dt, bool& bFinished);
    // Rewinds for a new run: not paused, not waiting, nothing elapsed. The
    // registers stay.
    void PrepareCall();
    // In its tree's running list.
    bool IsRunning() const;
    // Runs an action may take in one frame of its tree: a finished action
    // called again behind its place runs again in that frame, but actions
    // that call each other without waiting would keep the frame from ever
    // ending.
    static const uint32 kMaxRunsPerFrame = 8;
    // Counts a run in the tree's frame iFrame; false, counting nothing, when
    // the action has taken its runs of that frame.
    bool CountRunInFrame(uint32 iFrame)
    {
        if (iRunFrame != iFrame)
        {
            iRunFrame = iFrame;
            iRunsInFrame = 0;
        }
        if (iRunsInFrame >= kMaxRunsPerFrame) return false;
        iRunsInFrame++;
        return true;
    }
    bool IsPaused() const { return bPaused; }
    void SetPaused(bool b) { bPaused = b; }
    bool IsWaitingForCall() const { return bWaitingForCall; }
    float GetElapsed() const { return fElapsed; }
    // The fraction of the distance left that a step from t0 to t1 covers
    // on a curve of duration d, so that the steps add up to the curve.
    static float ComputeDeltaFactor(uint32 iCurve, float t0, float t1, float d);

private:
    // The tree keeps its list of programs that name addresses.
    friend class HUDTree;

    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    // The argument at the read position, through the checked reader; a
    // runtime value is its tag and selector. False (the read position at
    // the end, the program marked cut) when it does not fit.
    bool ReadArgument(CommandBuffer::Value& oValue);
    // CommandRead_Number and CommandRead_Pointer past their usual case.
    float ReadNumberArgument();
    const void* ReadPointerArgument();
    uint8 RuntimeKind(uint8 iSelector) const;
    // The register a selector names, or null.
    const Register* RuntimeRegister(uint8 iSelector) const;
    bool EvalRuntime_Boolean(uint8 iSelector) const;
    float EvalRuntime_Number(uint8 iSelector) const;
    const void* EvalRuntime_Pointer(uint8 iSelector) const;
    const char* EvalRuntime_String(uint8 iSelector) const;
    bool SetRegister(Register& r, uint8 iKind, const void* pBytes, uint32 iSize);
    bool PushCallArgument(uint8 iKind, const void* pBytes, uint32 iSize);
    // Reads the call arguments up to the end byte into this action's
    // registers (from another action's program), or drops them.
    void ReadCallArguments(HUDAction* pCallee);

    // The command's execution (HUDActionRun.cpp). Each returns false when
    // the action yields in it.
    bool RunCommand(uint8 iCommand, float dt);
    bool RunCall();
    void RunMessage(uint8 iCommand);
    bool RunTimedProperty(uint8 iCommand, float dt);
    bool RunWait(float dt);
    void RunCopy(uint8 iCommand);
    void RunElementCommand(uint8 iCommand);
    HUDElement* ReadElement();
    // Steps over the arguments left before the end byte.
    void SkipArguments();
    void SkipEnd();

    CommandBuffer oProgram;
    Register aRegisters[kRegisterCount];
    float fElapsed;
    bool bWaitingForCall;
    bool bBuilding;
    bool bPaused;
    // An argument did not fit: the run ends after this command.
    bool bCut;
    uint8 iArgumentCount;
    HUDTree* pTree;
    // 1 + the program's place in its tree's list of programs that may name
    // a component, action or timer (an address was pushed); 0 for none.
    uint32 iNamingPosition;
    // The component ReadElement found valid last, and the tree's removal
    // count then: while the count stays, it is valid without a search.
    const HUDElement* pCheckedElement;
    uint64 iCheckedAtRemovals;
    // The tree's frame of the last run counted, and the runs in it.
    uint32 iRunFrame = 0;
    uint32 iRunsInFrame = 0;
};

} // namespace EngineCore
} // namespace Torvane
