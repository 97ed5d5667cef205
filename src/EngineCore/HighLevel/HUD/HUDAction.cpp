//------------------------------------------------------------------------------
// HUD action programs: building, reading arguments and runtime values,
// registers.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Programs grow by doubling, from this, rather than byte by byte.
const uint32 kMinProgramCapacity = 64;

bool Grow(CommandBuffer& o, uint32 n)
{
    const uint64 iNeeded = (uint64)o.GetSize() + n;
    if (iNeeded <= o.GetCapacity()) return true;
    uint64 iNew = o.GetCapacity() < kMinProgramCapacity ? kMinProgramCapacity : (uint64)o.GetCapacity() * 2;
    if (iNew < iNeeded) iNew = iNeeded;
    if (iNew > 0xFFFFFFFFu) iNew = 0xFFFFFFFFu;
    return iNeeded <= iNew && o.Reserve((uint32)iNew);
}
} // namespace

//------------------------------------------------------------------------------
// Registers
//------------------------------------------------------------------------------
bool HUDAction::Register::GetBoolean() const
{
    return oValue.GetSize() >= 1 && oValue.GetData()[0] != 0;
}

float HUDAction::Register::GetNumber() const
{
    float f = 0.0f;
    if (oValue.GetSize() >= 4) memcpy(&f, oValue.GetData(), 4);
    return f;
}

const char* HUDAction::Register::GetString() const
{
    return oValue.GetSize() ? (const char*)oValue.GetData() : "";
}

const void* HUDAction::Register::GetPointer() const
{
    const void* p = nullptr;
    if (oValue.GetSize() >= sizeof(p)) memcpy(&p, oValue.GetData(), sizeof(p));
    return p;
}

HUDAction::HUDAction()
    : fElapsed(0.0f), bWaitingForCall(false), bBuilding(false), bPaused(false), bCut(false),
      iArgumentCount(0), pTree(nullptr), iNamingPosition(0), pCheckedElement(nullptr), iCheckedAtRemovals(0)
{
}

HUDAction::~HUDAction()
{
    for (Register& r : aRegisters)
    {
        r.iKind = kArgumentNone;
        r.oValue.Empty(true);
    }
    oProgram.Empty(true);
}

bool HUDAction::SetRegister(Register& r, uint8 iKind, const void* pBytes, uint32 iSize)
{
    // The value may come out of a register, this one included: it is copied
    // aside before the register changes.
    Buffer oNew;
    if (!oNew.AddData(iSize, pBytes))
    {
        r.iKind = kArgumentNone;
        return false;
    }
    r.oValue = oNew;
    if (r.oValue.GetSize() != iSize)
    {
        r.iKind = kArgumentNone;
        return false;
    }
    r.iKind = iKind;
    return true;
}

void HUDAction::RegisterSet_Boolean(uint8 iIndex, bool b)
{
    if (iIndex > kRegisterCount - kFirstCopyRegister) return;
    const uint8 i = b ? 1 : 0;
    SetRegister(aRegisters[kFirstCopyRegister - 1 + iIndex], kArgumentBoolean, &i, 1);
}

void HUDAction::RegisterSet_Number(uint8 iIndex, float f)
{
    if (iIndex > kRegisterCount - kFirstCopyRegister) return;
    SetRegister(aRegisters[kFirstCopyRegister - 1 + iIndex], kArgumentNumber, &f, 4);
}

void HUDAction::RegisterSet_String(uint8 iIndex, const char* pText)
{
    if (iIndex > kRegisterCount - kFirstCopyRegister) return;
    if (!pText) pText = "";
    SetRegister(aRegisters[kFirstCopyRegister - 1 + iIndex], kArgumentString, pText,
                (uint32)strlen(pText) + 1);
}

void HUDAction::ClearCallArguments()
{
    for (uint32 i = 0; i < iArgumentCount && i < kRegisterCount; i++) aRegisters[i].iKind = kArgumentNone;
    iArgumentCount = 0;
}

bool HUDAction::PushCallArgument(uint8 iKind, const void* pBytes, uint32 iSize)
{
    // Arguments past the last register are dropped.
    if (iArgumentCount >= kRegisterCount) return false;
    if (!SetRegister(aRegisters[iArgumentCount], iKind, pBytes, iSize)) return false;
    iArgumentCount++;
    return true;
}

bool HUDAction::PushCallArgumentBoolean(bool b)
{
    const uint8 i = b ? 1 : 0;
    return PushCallArgument(kArgumentBoolean, &i, 1);
}

bool HUDAction::PushCallArgumentNumber(float f)
{
    return PushCallArgument(kArgumentNumber, &f, 4);
}

bool HUDAction::PushCallArgumentString(const char* pText)
{
    if (!pText) pText = "";
    return PushCallArgument(kArgumentString, pText, (uint32)strlen(pText) + 1);
}

bool HUDAction::PushCallArgumentPointer(const void* p)
{
    return PushCallArgument(kArgumentPointer, &p, sizeof(p));
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
bool HUDAction::BeginCommand(CommandType eCommand)
{
    if (Grow(oProgram, 1)) oProgram.Write_uint8(eCommand);
    bBuilding = true;
    return true;
}

bool HUDAction::PushCommandArgument(ArgumentType eKind, uintptr_t iValue)
{
    if (!bBuilding)
    {
        Log::Message(Log::kCategoryScripting, "HUD : Trying to push an argument into a locked action...");
        return false;
    }
    const uint32 iSizeBefore = oProgram.GetSize();
    bool bDone = true;
    switch (eKind)
    {
    case kArgumentBoolean:
        bDone = Grow(oProgram, 2) && oProgram.Write_uint8(CommandBuffer::kTagBoolean) &&
                oProgram.Write_uint8(iValue ? 1 : 0);
        break;
    case kArgumentNumber:
        bDone = Grow(oProgram, 5) && oProgram.Write_uint8(CommandBuffer::kTagFloat) &&
                oProgram.Write_uint32((uint32)iValue);
        break;
    case kArgumentString:
    {
        const char* p = (const char*)iValue;
        const size_t n = p ? strlen(p) + 1 : 0;
        bDone = n < 0xFFFFFFF0u && Grow(oProgram, 5 + (uint32)n) &&
                oProgram.Write_uint8(CommandBuffer::kTagString) && oProgram.Write_string(p);
        break;
    }
    case kArgumentPointer:
        // Only the programs that hold an address are searched when a
        // component, action or timer goes.
        bDone = (!iValue || !pTree || pTree->NoteNamingProgram(this)) &&
                Grow(oProgram, 1 + CommandBuffer::kPointerSize) &&
                oProgram.Write_uint8(CommandBuffer::kTagObject) &&
                oProgram.Write_pointer((const void*)iValue);
        break;
    default:
        break;
    }
    if (!bDone) oProgram.SetDataSize(iSizeBefore);
    return bDone;
}

bool HUDAction::PushCommandRuntimeArgument(RuntimeValue eValue)
{
    if (!bBuilding)
    {
        Log::Message(Log::kCategoryScripting, "HUD : Trying to push an argument into a locked action...");
        return false;
    }
    const uint32 iSizeBefore = oProgram.GetSize();
    if (Grow(oProgram, 2) && oProgram.Write_uint8(kTagRuntimeValue) && oProgram.Write_uint8(eValue))
        return true;
    oProgram.SetDataSize(iSizeBefore);
    return false;
}

void HUDAction::EndCommand()
{
    if (Grow(oProgram, 1)) oProgram.Write_uint8(kEndOfCommand);
    bBuilding = false;
}

void HUDAction::ForgetReference(const void* pObject)
{
    if (!pObject) return;
    const uint32 iEnd = oProgram.GetSize();
    // Command by command: its byte, then tagged arguments up to the end byte.
    for (uint32 iAt = 0; iAt < iEnd;)
    {
        iAt++;
        for (;;)
        {
            uint32 iTag = 0;
            const uint32 iTagAt = iAt;
            if (!oProgram.ReadUIntAt(iAt, iEnd, 1, iTag)) return;
            if (iTag == kEndOfCommand) break;
            if (iTag == kTagRuntimeValue)
            {
                iAt++;
                continue;
            }
            CommandBuffer::Value o;
            iAt = iTagAt;
            if (!oProgram.ReadValueAt(iAt, iEnd, o)) return;
            if (o.iTag == CommandBuffer::kTagObject && o.pObject == pObject)
                memset(oProgram.GetData() + iTagAt + 1, 0, CommandBuffer::kPointerSize);
        }
    }
}

//------------------------------------------------------------------------------
// Runtime values
//------------------------------------------------------------------------------
const HUDAction::Register* HUDAction::RuntimeRegister(uint8 iSelector) const
{
    if (iSelector >= kRuntimeRegister1 && iSelector <= kRuntimeRegister4)
        return &aRegisters[iSelector - kRuntimeRegister1];
    if (iSelector >= kRuntimeRegister5 && iSelector <= kRuntimeRegister8)
        return &aRegisters[4 + iSelector - kRuntimeRegister5];
    return nullptr;
}

uint8 HUDAction::RuntimeKind(uint8 iSelector) const
{
    switch (iSelector)
    {
    case kRuntimeButtonPressX1000:
    case kRuntimeButtonPressY1000:
    case kRuntimeCursorX:
    case kRuntimeCursorY:
        return kArgumentNumber;
    case kRuntimeUserMainObject:
    case kRuntimeUserMainCamera:
    case kRuntimeUser:
        return kArgumentPointer;
    default:
        break;
    }
    const Register* r = RuntimeRegister(iSelector);
    return r ? r->iKind : kTagRuntimeValue;
}

bool HUDAction::EvalRuntime_Boolean(uint8 iSelector) const
{
    const Register* r = RuntimeRegister(iSelector);
    return r && r->iKind == kArgumentBoolean && r->GetBoolean();
}

float HUDAction::EvalRuntime_Number(uint8 iSelector) const
{
    if (pTree)
    {
        switch (iSelector)
        {
        case kRuntimeButtonPressX1000:
            return pTree->GetButtonPressPosition(0).x * 1000.0f;
        case kRuntimeButtonPressY1000:
            return pTree->GetButtonPressPosition(0).y * 1000.0f;
        case kRuntimeCursorX:
            return pTree->GetCursorPosition().x;
        case kRuntimeCursorY:
            return pTree->GetCursorPosition().y;
        default:
            break;
        }
    }
    const Register* r = RuntimeRegister(iSelector);
    return r && r->iKind == kArgumentNumber ? r->GetNumber() : 0.0f;
}

const void* HUDAction::EvalRuntime_Pointer(uint8 iSelector) const
{
    const GamePlayer* pUser = pTree ? pTree->GetUser() : nullptr;
    switch (iSelector)
    {
    case kRuntimeUserMainObject:
        return pUser ? pUser->GetMainObject() : nullptr;
    case kRuntimeUserMainCamera:
        return pUser ? pUser->GetMainCamera() : nullptr;
    case kRuntimeUser:
        return pUser;
    default:
        return nullptr;
    }
}

const char* HUDAction::EvalRuntime_String(uint8 iSelector) const
{
    const Register* r = RuntimeRegister(iSelector);
    return r && r->iKind == kArgumentString ? r->GetString() : nullptr;
}

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------
bool HUDAction::ReadArgument(CommandBuffer::Value& o)
{
    const uint32 iEnd = oProgram.GetSize();
    uint32 iAt = oProgram.GetReadPosition(), iTag = 0, iSelector = 0;
    bool bRead = oProgram.ReadUIntAt(iAt, iEnd, 1, iTag);
    if (bRead && iTag == kTagRuntimeValue)
    {
        bRead = oProgram.ReadUIntAt(iAt, iEnd, 1, iSelector);
        o = CommandBuffer::Value();
        o.iTag = kTagRuntimeValue;
        o.iInteger = iSelector;
    }
    else if (bRead)
    {
        iAt = oProgram.GetReadPosition();
        bRead = oProgram.ReadValueAt(iAt, iEnd, o);
    }
    if (!bRead)
    {
        // Cut short: nothing more of this program is read.
        o = CommandBuffer::Value();
        bCut = true;
        oProgram.SetReadPosition(iEnd);
        return false;
    }
    oProgram.SetReadPosition(iAt);
    return true;
}

uint8 HUDAction::CommandCheck_Type()
{
    const uint32 iEnd = oProgram.GetSize();
    uint32 iAt = oProgram.GetReadPosition(), iTag, iSelector;
    if (!oProgram.ReadUIntAt(iAt, iEnd, 1, iTag)) return kEndOfCommand;
    switch (iTag)
    {
    case CommandBuffer::kTagBoolean:
        return kArgumentBoolean;
    case CommandBuffer::kTagInt8:
    case CommandBuffer::kTagUInt8:
    case CommandBuffer::kTagInt16:
    case CommandBuffer::kTagUInt16:
    case CommandBuffer::kTagInt32:
    case CommandBuffer::kTagUInt32:
    case CommandBuffer::kTagFloat:
        return kArgumentNumber;
    case CommandBuffer::kTagString:
        return kArgumentString;
    case kTagRuntimeValue:
        return oProgram.ReadUIntAt(iAt, iEnd, 1, iSelector) ? RuntimeKind((uint8)iSelector)
                                                            : kTagRuntimeValue;
    default:
        return (uint8)iTag;
    }
}

bool HUDAction::CommandRead_Boolean()
{
    CommandBuffer::Value o;
    ReadArgument(o);
    switch (o.iTag)
    {
    case CommandBuffer::kTagBoolean:
        return o.bBoolean;
    case CommandBuffer::kTagUInt8:
    case CommandBuffer::kTagUInt16:
    case CommandBuffer::kTagUInt32:
        return o.iInteger != 0;
    case CommandBuffer::kTagFloat:
        return o.fNumber > 0.0f;
    case kTagRuntimeValue:
        return EvalRuntime_Boolean((uint8)o.iInteger);
    default:
        return false;
    }
}

float HUDAction::ReadNumberArgument()
{
    CommandBuffer::Value o;
    ReadArgument(o);
    switch (o.iTag)
    {
    case CommandBuffer::kTagBoolean:
        return o.bBoolean ? 1.0f : 0.0f;
    case kTagRuntimeValue:
        return EvalRuntime_Number((uint8)o.iInteger);
    default:
        return o.IsNumber() ? o.GetNumber() : 0.0f;
    }
}

const void* HUDAction::ReadPointerArgument()
{
    CommandBuffer::Value o;
    ReadArgument(o);
    switch (o.iTag)
    {
    case CommandBuffer::kTagObject:
        return o.pObject;
    case CommandBuffer::kTagString:
        return o.pString;
    case kTagRuntimeValue:
        return EvalRuntime_Pointer((uint8)o.iInteger);
    default:
        return nullptr;
    }
}

const char* HUDAction::CommandRead_String()
{
    CommandBuffer::Value o;
    ReadArgument(o);
    switch (o.iTag)
    {
    case CommandBuffer::kTagString:
        return o.pString;
    case kTagRuntimeValue:
        return EvalRuntime_String((uint8)o.iInteger);
    case CommandBuffer::kTagObject:
        // An address is no text: its object's bytes are never shown.
        return "";
    default:
        return nullptr;
    }
}

void HUDAction::CommandSkipArgument()
{
    CommandBuffer::Value o;
    ReadArgument(o);
}

void HUDAction::ReadCallArguments(HUDAction* pCallee)
{
    if (pCallee) pCallee->ClearCallArguments();
    for (;;)
    {
        const uint8 iKind = CommandCheck_Type();
        if (iKind == kEndOfCommand || bCut) return;
        switch (iKind)
        {
        case kArgumentBoolean:
        {
            const bool b = CommandRead_Boolean();
            if (pCallee) pCallee->PushCallArgumentBoolean(b);
            break;
        }
        case kArgumentNumber:
        {
            const float f = CommandRead_Number();
            if (pCallee) pCallee->PushCallArgumentNumber(f);
            break;
        }
        case kArgumentString:
        {
            const char* p = CommandRead_String();
            if (pCallee) pCallee->PushCallArgumentString(p);
            break;
        }
        case kArgumentPointer:
        {
            const void* p = CommandRead_Pointer();
            if (pCallee) pCallee->PushCallArgumentPointer(p);
            break;
        }
        default:
            // A pointer literal, an empty register or a selector naming
            // nothing carries no value to pass on.
            CommandSkipArgument();
            break;
        }
    }
}

} // namespace EngineCore
} // namespace Torvane
