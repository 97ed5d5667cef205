//------------------------------------------------------------------------------
// The HUD action interpreter: a frame of a program, its commands and the
// curves of its timed commands.
//
// Instant commands run one after the other within the frame. A timed command
// (an interpolation, a wait, a call that waits) yields: the read position
// goes back to its first byte and the next frame runs it again from its
// arguments, its progress kept in the elapsed time, which it resets when it
// completes.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kDegreesToRadians = 0.017453292f;
const float kTwoPi = 6.2831855f;
// Volumes of the sound commands run 0 to 255.
const float kInverse255 = 0.003921569f;

float SafeInverse(float x)
{
    return std::fabs(x) < 1e-6f ? 0.0f : 1.0f / x;
}

// Percent of the parent: positions from its left or bottom edge, sizes of
// its whole width or height.
float PercentToPosition(float p)
{
    return p * 0.02f - 1.0f;
}

float PercentToSize(float p)
{
    return p * 0.02f;
}

float Curve(uint32 c, float x)
{
    switch (c)
    {
    case 1:
        return x;
    case 2:
        return x * x;
    case 3:
        return x * x * x;
    case 4:
        return x * x * x * x;
    case 5:
        return std::sqrt(x);
    case 6:
        return std::pow(x, 0.33333334f);
    case 7:
        return std::pow(x, 0.25f);
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    {
        // A damped spring that overshoots before it settles.
        const float k = 10.0f * (float)(c - 7);
        float v = (std::sin(k * x) + std::cos(k * x)) * std::pow(10.0f, -5.0f * x);
        if (v < -1.0f) v = -1.0f;
        if (v > 1.0f) v = 1.0f;
        return 1.0f - v;
    }
    default:
        return 0.0f;
    }
}

// The channels of a packed colour as numbers, and back.
void Unpack(GFXColor c, float a[4])
{
    a[0] = c.GetRed();
    a[1] = c.GetGreen();
    a[2] = c.GetBlue();
    a[3] = c.GetAlpha();
}

GFXColor Pack(const float a[4])
{
    return GFXColor::FromBytes(HUDAction::NumberToByte(a[0]), HUDAction::NumberToByte(a[1]),
                               HUDAction::NumberToByte(a[2]), HUDAction::NumberToByte(a[3]));
}

// The live user of the current game at that address, or null.
const GamePlayer* LivePlayer(const Game* pGame, const void* p)
{
    for (uint32 i = 0; p && i < pGame->GetPlayerCount(); i++)
    {
        if (pGame->GetPlayerAt(i) == p) return pGame->GetPlayerAt(i);
    }
    return nullptr;
}
} // namespace

float HUDAction::ComputeDeltaFactor(uint32 iCurve, float t0, float t1, float d)
{
    const float a = t0 * SafeInverse(d), b = t1 * SafeInverse(d);
    const float ga = Curve(iCurve, a), gb = Curve(iCurve, b);
    return (gb - ga) * SafeInverse(1.0f - ga);
}

void HUDAction::PrepareCall()
{
    bPaused = false;
    bWaitingForCall = false;
    bCut = false;
    fElapsed = 0.0f;
    oProgram.SetReadPosition(0);
}

bool HUDAction::IsRunning() const
{
    return pTree && pTree->IsActionRunning(this);
}

void HUDAction::SkipArguments()
{
    while (CommandCheck_Type() != kEndOfCommand && !bCut) CommandSkipArgument();
}

void HUDAction::SkipEnd()
{
    oProgram.SetReadPosition(oProgram.GetReadPosition() + 1);
}

HUDElement* HUDAction::ReadElement()
{
    HUDElement* p = (HUDElement*)CommandRead_Pointer();
    if (!pTree || !p) return nullptr;
    // An action steps the same component frame after frame.
    const uint64 iRemovals = pTree->GetElementRemovalCount();
    if (p == pCheckedElement && iRemovals == iCheckedAtRemovals) return p;
    if (!pTree->IsElementValid(p)) return nullptr;
    pCheckedElement = p;
    iCheckedAtRemovals = iRemovals;
    return p;
}

//------------------------------------------------------------------------------
// The frame
//------------------------------------------------------------------------------
bool HUDAction::RunOneFrame(float dt, bool& bFinished)
{
    if (!oProgram.GetSize())
    {
        bFinished = true;
        return true;
    }
    if (bPaused)
    {
        bFinished = false;
        return true;
    }
    for (;;)
    {
        if (oProgram.GetReadPosition() >= oProgram.GetSize())
        {
            bFinished = true;
            oProgram.SetReadPosition(0);
            fElapsed = 0.0f;
            return true;
        }
        bFinished = false;
        // Within the program, as the test above made sure.
        const uint32 iStart = oProgram.GetReadPosition();
        const uint8 iCommand = oProgram.GetData()[iStart];
        oProgram.SetReadPosition(iStart + 1);
        if (iCommand == kCommandRestart)
        {
            fElapsed = 0.0f;
            oProgram.SetReadPosition(0);
            return true;
        }
        const bool bGoesOn = RunCommand(iCommand, dt);
        if (bCut)
        {
            // An argument did not fit in the program: the run ends here.
            bFinished = true;
            bCut = false;
            bWaitingForCall = false;
            oProgram.SetReadPosition(0);
            fElapsed = 0.0f;
            return true;
        }
        if (!bGoesOn)
        {
            oProgram.SetReadPosition(iStart);
            return true;
        }
    }
}

bool HUDAction::RunCommand(uint8 iCommand, float dt)
{
    switch (iCommand)
    {
    case kCommandCallAction:
        return RunCall();
    case kCommandSendMessageToObject:
    case kCommandSendMessageToUser:
        RunMessage(iCommand);
        return true;
    case kCommandInterpolatePosition:
    case kCommandInterpolateSize:
    case kCommandInterpolateOpacity:
    case kCommandInterpolateProgressValue:
    case kCommandInterpolateBackgroundColor:
    case kCommandInterpolateForegroundColor:
    case kCommandInterpolateBorderColor:
    case kCommandInterpolateWidth:
    case kCommandInterpolateHeight:
    case kCommandInterpolateRotation:
        return RunTimedProperty(iCommand, dt);
    case kCommandWait:
        return RunWait(dt);
    case kCommandCopyEditTextToRegister:
    case kCommandCopyTagToRegister:
    case kCommandCopyCheckStateToRegister:
    case kCommandCopyListItemTextToRegister:
    case kCommandCopyListLastSelectedIndexToRegister:
    case kCommandCopyProgressValueToRegister:
    case kCommandCopySliderValueToRegister:
        RunCopy(iCommand);
        SkipEnd();
        return true;
    default:
        break;
    }
    if (iCommand < kCommandCallAction || iCommand > kCommandRestart) return true;
    RunElementCommand(iCommand);
    SkipEnd();
    return true;
}

//------------------------------------------------------------------------------
// Calls and AI events
//------------------------------------------------------------------------------
bool HUDAction::RunCall()
{
    HUDAction* pCallee = (HUDAction*)CommandRead_Pointer();
    if (!pTree || !pTree->IsActionValid(pCallee)) pCallee = nullptr;
    const bool bWait = CommandRead_Boolean();
    if (!bWaitingForCall)
    {
        ReadCallArguments(pCallee);
        SkipEnd();
        if (pTree) pTree->CallAction(pCallee);
        bWaitingForCall = bWait;
        if (!(bWaitingForCall && pCallee && pCallee->IsRunning()))
        {
            bWaitingForCall = false;
            return true;
        }
        return false;
    }
    if (bWait && pCallee && pCallee->IsRunning()) return false;
    bWaitingForCall = false;
    // Past the arguments that were passed when the call was made.
    SkipArguments();
    SkipEnd();
    return true;
}

void HUDAction::RunMessage(uint8 iCommand)
{
    const void* pTarget = CommandRead_Pointer();
    const char* pModel = CommandRead_String();
    const char* pHandler = CommandRead_String();

    // A target is followed only while it is alive: a user of the current
    // game, an object the object factory still holds.
    Kernel* pKernel = Kernel::GetInstance();
    Game* pGame = pKernel->GetCurrentGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    const GamePlayer* pUser = nullptr;
    const Object* pObject = nullptr;
    if (pMessages && iCommand == kCommandSendMessageToUser) pUser = LivePlayer(pGame, pTarget);
    if (pMessages && iCommand == kCommandSendMessageToObject)
    {
        const ObjectFactory* pFactory = pKernel->GetObjectFactory();
        if (pFactory && pFactory->IsObjectAlive((const Object*)pTarget)) pObject = (const Object*)pTarget;
    }
    if (!pUser && !pObject)
    {
        Log::WarningF(Log::kCategoryScripting, "Could not send message to ai : \"%s\"",
                      pModel ? pModel : "nil");
        SkipArguments();
        SkipEnd();
        return;
    }
    // A message is staged only when all of its arguments are in the program.
    const uint32 iArguments = oProgram.GetReadPosition();
    SkipArguments();
    if (bCut) return;
    oProgram.SetReadPosition(iArguments);

    pMessages->PushMessageArgument(pHandler ? pHandler : "");
    for (;;)
    {
        const uint8 iKind = CommandCheck_Type();
        if (iKind == kEndOfCommand || bCut) break;
        switch (iKind)
        {
        case kArgumentBoolean:
            pMessages->PushMessageArgument(CommandRead_Boolean());
            break;
        case kArgumentNumber:
            pMessages->PushMessageArgument(CommandRead_Number());
            break;
        case kArgumentString:
        {
            const char* p = CommandRead_String();
            pMessages->PushMessageArgument(p ? p : "");
            break;
        }
        case kArgumentPointer:
            pMessages->PushMessageArgument(CommandRead_Pointer() != nullptr);
            break;
        default:
            CommandSkipArgument();
            break;
        }
    }
    SkipEnd();
    if (pUser)
        pMessages->SendAIMessage(pUser, pModel, MessageManager::kAIMessageTypeUserEvent);
    else
        pMessages->SendAIMessage(pObject, pModel, MessageManager::kAIMessageTypeObjectEvent);
}

//------------------------------------------------------------------------------
// Timed commands
//------------------------------------------------------------------------------
bool HUDAction::RunWait(float dt)
{
    const float d = CommandRead_Number() * 0.001f;
    SkipEnd();
    if (fElapsed < d)
    {
        fElapsed = fElapsed + dt < d ? fElapsed + dt : d;
        return false;
    }
    fElapsed = 0.0f;
    return true;
}

bool HUDAction::RunTimedProperty(uint8 iCommand, float dt)
{
    HUDElement* E = ReadElement();
    // Up to four channels of the property: its current value and target.
    float aTarget[4] = {0, 0, 0, 0}, aNow[4] = {0, 0, 0, 0};
    uint32 n = 1;
    switch (iCommand)
    {
    case kCommandInterpolatePosition:
    case kCommandInterpolateSize:
        n = 2;
        aTarget[0] = CommandRead_Number();
        aTarget[1] = CommandRead_Number();
        break;
    case kCommandInterpolateBackgroundColor:
    case kCommandInterpolateForegroundColor:
    case kCommandInterpolateBorderColor:
        n = 4;
        for (float& f : aTarget) f = (float)CommandRead_Byte();
        break;
    case kCommandInterpolateOpacity:
    case kCommandInterpolateProgressValue:
        aTarget[0] = (float)CommandRead_Byte();
        break;
    default:
        aTarget[0] = CommandRead_Number();
        break;
    }
    const uint8 iCurve = CommandRead_Byte();
    const float d = CommandRead_Number() * 0.001f;
    SkipEnd();
    if (!E)
    {
        fElapsed = 0.0f;
        return true;
    }

    GFXColor* pColor = iCommand == kCommandInterpolateBackgroundColor   ? &E->cBackgroundColor
                       : iCommand == kCommandInterpolateForegroundColor ? &E->cForegroundColor
                       : iCommand == kCommandInterpolateBorderColor     ? &E->cBorderColor
                                                                        : nullptr;
    switch (iCommand)
    {
    case kCommandInterpolatePosition:
        aTarget[0] = PercentToPosition(aTarget[0]);
        aTarget[1] = PercentToPosition(aTarget[1]);
        aNow[0] = E->vPosition.x;
        aNow[1] = E->vPosition.y;
        break;
    case kCommandInterpolateSize:
        aTarget[0] = PercentToSize(aTarget[0]);
        aTarget[1] = PercentToSize(aTarget[1]);
        aNow[0] = E->vSize.x;
        aNow[1] = E->vSize.y;
        break;
    case kCommandInterpolateWidth:
        aTarget[0] = PercentToSize(aTarget[0]);
        aNow[0] = E->vSize.x;
        break;
    case kCommandInterpolateHeight:
        aTarget[0] = PercentToSize(aTarget[0]);
        aNow[0] = E->vSize.y;
        break;
    case kCommandInterpolateOpacity:
        aNow[0] = E->iOpacity;
        break;
    case kCommandInterpolateProgressValue:
        aNow[0] = E->iProgressValue;
        break;
    case kCommandInterpolateRotation:
        aTarget[0] *= kDegreesToRadians;
        aNow[0] = E->fRotation;
        break;
    default:
        Unpack(*pColor, aNow);
        break;
    }

    bool bDiffers = false;
    for (uint32 i = 0; i < n; i++) bDiffers = bDiffers || aNow[i] != aTarget[i];
    const bool bStep = fElapsed < d && bDiffers;
    if (bStep)
    {
        const float t1 = fElapsed + dt < d ? fElapsed + dt : d;
        const float f = ComputeDeltaFactor(iCurve, fElapsed, t1, d);
        for (uint32 i = 0; i < n; i++) aNow[i] = aNow[i] + (aTarget[i] - aNow[i]) * f;
        fElapsed = t1;
    }
    else
    {
        for (uint32 i = 0; i < n; i++) aNow[i] = aTarget[i];
        fElapsed = 0.0f;
    }

    switch (iCommand)
    {
    case kCommandInterpolatePosition:
        E->vPosition = Vector2(aNow[0], aNow[1]);
        break;
    case kCommandInterpolateSize:
        E->SetSize(Vector2(aNow[0], aNow[1]));
        break;
    case kCommandInterpolateWidth:
        E->SetSize(Vector2(aNow[0], E->vSize.y));
        break;
    case kCommandInterpolateHeight:
        E->SetSize(Vector2(E->vSize.x, aNow[0]));
        break;
    case kCommandInterpolateOpacity:
        E->SetOpacity(HUDAction::NumberToByte(aNow[0]));
        break;
    case kCommandInterpolateProgressValue:
        E->iProgressValue = HUDAction::NumberToByte(aNow[0]);
        break;
    case kCommandInterpolateRotation:
        E->fRotation = std::fmod(aNow[0], kTwoPi);
        break;
    default:
        *pColor = Pack(aNow);
        break;
    }
    return !bStep;
}

//------------------------------------------------------------------------------
// Copies into registers 5 to 8
//------------------------------------------------------------------------------
void HUDAction::RunCopy(uint8 iCommand)
{
    HUDElement* E = ReadElement();
    const uint8 iKind = E ? E->iType : (uint8)HUDElement::kTypeNone;
    switch (iCommand)
    {
    case kCommandCopyEditTextToRegister:
    {
        const uint8 i = CommandRead_Byte();
        RegisterSet_String(i, iKind == HUDElement::kTypeEdit ? E->sText.GetBuffer() : "");
        break;
    }
    case kCommandCopyTagToRegister:
    {
        const uint8 i = CommandRead_Byte();
        RegisterSet_String(i, E ? pTree->GetElementTag(E) : "");
        break;
    }
    case kCommandCopyCheckStateToRegister:
    {
        const uint8 i = CommandRead_Byte();
        RegisterSet_Boolean(i, iKind == HUDElement::kTypeCheck && E->CheckIsChecked());
        break;
    }
    case kCommandCopyListItemTextToRegister:
    {
        const float fItem = CommandRead_Number();
        const float fColumn = CommandRead_Number();
        const uint8 i = CommandRead_Byte();
        const char* pText = "";
        if (iKind == HUDElement::kTypeList && fItem >= 0.0f && fColumn >= 0.0f &&
            fItem < (float)E->aListItems.GetCount())
        {
            const HUDElement::ListItem& o = E->aListItems[(uint32)fItem];
            if (fColumn < (float)o.aTexts.GetCount()) pText = o.aTexts[(uint32)fColumn].GetBuffer();
        }
        RegisterSet_String(i, pText);
        break;
    }
    case kCommandCopyListLastSelectedIndexToRegister:
    {
        const uint8 i = CommandRead_Byte();
        const uint32 n = iKind == HUDElement::kTypeList ? E->ListGetSelectedItemCount() : 0;
        RegisterSet_Number(i, n ? (float)E->ListGetSelectedItemAt(n - 1) : -1.0f);
        break;
    }
    case kCommandCopyProgressValueToRegister:
    {
        const uint8 i = CommandRead_Byte();
        RegisterSet_Number(i, iKind == HUDElement::kTypeProgress ? (float)E->iProgressValue : 0.0f);
        break;
    }
    default:
    {
        const uint8 i = CommandRead_Byte();
        RegisterSet_Number(i, iKind == HUDElement::kTypeSlider ? (float)E->iSliderValue : 0.0f);
        break;
    }
    }
}

//------------------------------------------------------------------------------
// Instant commands
//------------------------------------------------------------------------------
void HUDAction::RunElementCommand(uint8 iCommand)
{
    switch (iCommand)
    {
    case kCommandSetCursorVisible:
    {
        const bool b = CommandRead_Boolean();
        if (pTree) pTree->SetCursorVisible(b);
        return;
    }
    case kCommandStartTimer:
    case kCommandPauseTimer:
    case kCommandStopTimer:
    {
        HUDTimer* T = (HUDTimer*)CommandRead_Pointer();
        if (!pTree || !pTree->IsTimerValid(T)) return;
        if (iCommand == kCommandStartTimer)
            T->Start();
        else if (iCommand == kCommandPauseTimer)
            T->Pause();
        else
            T->Stop();
        return;
    }
    case kCommandSetCursorPosition:
    {
        const float x = CommandRead_Number();
        const float y = CommandRead_Number();
        if (pTree) pTree->SetCursorPosition(Vector2(x, y));
        return;
    }
    case kCommandStopAction:
    {
        HUDAction* A = (HUDAction*)CommandRead_Pointer();
        if (pTree) pTree->StopAction(A, true);
        return;
    }
    case kCommandPlaySound:
    case kCommandPlaySoundLoop:
    {
        const uint8 i = CommandRead_Byte();
        const uint8 iVolume = CommandRead_Byte();
        if (pTree) pTree->PlaySound(i, (float)iVolume * kInverse255, iCommand == kCommandPlaySoundLoop);
        return;
    }
    case kCommandStopSound:
    case kCommandPauseSound:
    case kCommandResumeSound:
    {
        const uint8 i = CommandRead_Byte();
        if (!pTree) return;
        if (iCommand == kCommandStopSound)
            pTree->StopSound(i);
        else if (iCommand == kCommandPauseSound)
            pTree->PauseSound(i);
        else
            pTree->ResumeSound(i);
        return;
    }
    case kCommandSetFocus:
    {
        HUDElement* E = ReadElement();
        if (pTree) pTree->SetFocusedElement(E);
        return;
    }
    default:
        break;
    }

    // The rest work on a component.
    HUDElement* E = ReadElement();
    switch (iCommand)
    {
    case kCommandSetVisible:
    case kCommandSetActive:
    case kCommandSetCheckState:
    {
        const bool b = CommandRead_Boolean();
        if (!E) return;
        if (iCommand == kCommandSetVisible)
            E->SetVisible(b);
        else if (iCommand == kCommandSetActive)
            E->SetActive(b);
        else if (E->iType == HUDElement::kTypeCheck)
            E->CheckSetChecked(b);
        return;
    }
    case kCommandSetPosition:
    case kCommandSetSize:
    case kCommandSetBackgroundImageUVOffset:
    case kCommandSetBackgroundImageUVScale:
    {
        const float x = CommandRead_Number();
        const float y = CommandRead_Number();
        if (!E) return;
        if (iCommand == kCommandSetPosition)
            E->vPosition = Vector2(PercentToPosition(x), PercentToPosition(y));
        else if (iCommand == kCommandSetSize)
            E->SetSize(Vector2(PercentToSize(x), PercentToSize(y)));
        else if (iCommand == kCommandSetBackgroundImageUVOffset)
            E->vBackgroundImageUVOffset = Vector2(x, y);
        else
            E->vBackgroundImageUVScale = Vector2(x, y);
        return;
    }
    case kCommandSetWidth:
    case kCommandSetHeight:
    {
        const float f = PercentToSize(CommandRead_Number());
        if (!E) return;
        E->SetSize(iCommand == kCommandSetWidth ? Vector2(f, E->vSize.y) : Vector2(E->vSize.x, f));
        return;
    }
    case kCommandSetOpacity:
    {
        const uint8 i = CommandRead_Byte();
        if (E) E->SetOpacity(i);
        return;
    }
    case kCommandSetRotation:
    case kCommandAddRotation:
    {
        const float f = CommandRead_Number() * kDegreesToRadians;
        if (!E) return;
        E->fRotation = std::fmod(iCommand == kCommandAddRotation ? E->fRotation + f : f, kTwoPi);
        return;
    }
    case kCommandPlayMovie:
    case kCommandPauseMovie:
    case kCommandStopMovie:
        if (!E || !E->pMovie) return;
        if (iCommand == kCommandPlayMovie)
            E->pMovie->Play();
        else if (iCommand == kCommandPauseMovie)
            E->pMovie->Pause();
        else
            E->pMovie->Stop();
        return;
    case kCommandSetBackgroundColor:
    case kCommandSetForegroundColor:
    case kCommandSetBorderColor:
    {
        float a[4];
        for (float& f : a) f = (float)CommandRead_Byte();
        if (!E) return;
        GFXColor& c = iCommand == kCommandSetBackgroundColor   ? E->cBackgroundColor
                      : iCommand == kCommandSetForegroundColor ? E->cForegroundColor
                                                               : E->cBorderColor;
        c = Pack(a);
        return;
    }
    case kCommandSetLabelText:
    case kCommandSetButtonText:
    case kCommandSetCheckText:
    case kCommandSetEditText:
    {
        const char* p = CommandRead_String();
        if (!p) p = "";
        const uint8 iKind = iCommand == kCommandSetLabelText    ? HUDElement::kTypeLabel
                            : iCommand == kCommandSetButtonText ? HUDElement::kTypeButton
                            : iCommand == kCommandSetCheckText  ? HUDElement::kTypeCheck
                                                                : HUDElement::kTypeEdit;
        if (!E || E->iType != iKind) return;
        if (iKind == HUDElement::kTypeEdit)
            E->EditSetText(String(p));
        else if (strcmp(E->sText.GetBuffer(), p) != 0)
        {
            E->sText = p;
            E->MarkTextLayoutStale();
        }
        return;
    }
    case kCommandSetBackgroundImage:
    {
        const char* p = CommandRead_String();
        if (!E) return;
        if (!p || !p[0])
        {
            E->SetBackgroundImage(nullptr);
            return;
        }
        Kernel* pKernel = Kernel::GetInstance();
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        if (!pFactory) return;
        String sName = pKernel->GetPackName();
        sName += p;
        GFXTexture* pTexture = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, sName));
        if (!pTexture) return;
        E->SetBackgroundImage(pTexture);
        pTexture->Release();
        return;
    }
    case kCommandEnterModalMode:
        if (E && pTree) pTree->EnterModalLoop(E);
        return;
    case kCommandLeaveModalMode:
        if (E && pTree) pTree->LeaveModalLoop(E);
        return;
    case kCommandMatchScreenSpaceCenter:
    case kCommandMatchScreenSpaceBottomLeftCorner:
    case kCommandMatchScreenSpaceTopLeftCorner:
    case kCommandMatchScreenSpaceBottomRightCorner:
    case kCommandMatchScreenSpaceTopRightCorner:
    case kCommandMatchScreenSpaceWidth:
    case kCommandMatchScreenSpaceHeight:
    {
        HUDElement* E2 = ReadElement();
        if (!E || !E2) return;
        switch (iCommand)
        {
        case kCommandMatchScreenSpaceCenter:
            E->MatchElementScreenSpaceCenter(E2);
            break;
        case kCommandMatchScreenSpaceBottomLeftCorner:
            E->MatchElementScreenSpaceBottomLeftCorner(E2);
            break;
        case kCommandMatchScreenSpaceTopLeftCorner:
            E->MatchElementScreenSpaceTopLeftCorner(E2);
            break;
        case kCommandMatchScreenSpaceBottomRightCorner:
            E->MatchElementScreenSpaceBottomRightCorner(E2);
            break;
        case kCommandMatchScreenSpaceTopRightCorner:
            E->MatchElementScreenSpaceTopRightCorner(E2);
            break;
        case kCommandMatchScreenSpaceWidth:
            E->MatchElementScreenSpaceWidth(E2);
            break;
        default:
            E->MatchElementScreenSpaceHeight(E2);
            break;
        }
        return;
    }
    default:
        return;
    }
}

} // namespace EngineCore
} // namespace Torvane
