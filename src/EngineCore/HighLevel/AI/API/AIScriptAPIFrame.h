//------------------------------------------------------------------------------
// The frame every script binding is written in. A binding is
//
//     int QelX_AIScriptAPI_<package>_<function>(int iArgumentCount,
//                                                const QelX::AIVariable* pIn,
//                                                QelX::AIVariable* pOut)
//
// It resolves its handle inputs in the current game's temporary handle table,
// reads its other inputs by the rules below, acts, and writes its fixed
// number of results, answering that number. A handle that does not resolve
// (or an object without the part the binding works on) still gets the full
// count of results: the neutral ones (0, false, "", nil handle) or all nil,
// as the binding's package says. A binding without results answers 0 and
// never touches the output array, which its caller may pass as null.
//
// Index:
//   handles    GetStack, ResolveHandle, ResolveObject, ResolveObjectWithPart
//   inputs     ReadNumber, ReadIndex, ReadSignedInteger, ReadString,
//              ReadBoolean, ReadSpace, ReadMaskBitNumber, ReadColor,
//              ReadVector, HasArgument
//   results    WriteNil, WriteNumber, WriteString, WriteBoolean, WriteHandle,
//              WriteColor, WriteNumbers, WriteNilResults, WriteNeutralResults
//   shared     __AI_API_ARGUMENT_GET_TYPE_QelX, AIScriptAPIBuildFullResourceName
//   resources  BuildScriptResourceName, GetScriptNamedResource
//
// Main thread only, inside an AI call of the current game.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

// What __AI_API_ARGUMENT_GET_TYPE_QelX answers for an input.
enum AIScriptAPIArgumentType : int
{
    kAIArgumentNil = 0,
    kAIArgumentBoolean = 1,
    kAIArgumentNumber = 2,
    kAIArgumentString = 3,
    kAIArgumentHandle = 4,
    kAIArgumentOther = -1,
};

// The type code of the input at iPosition, counted from 1; the bindings that
// take inputs of any type switch on it.
int __AI_API_ARGUMENT_GET_TYPE_QelX(const QelX::AIVariable* pInputs, int iPosition);

// The running AI model's namespace folders, each followed by "/", then the
// name; the name alone when the model has no folder or no model runs. Every
// resource a script names is looked up under this name.
String AIScriptAPIBuildFullResourceName(const String& sName);

namespace ScriptBinding
{

//------------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------------

// The current game's script stack, or null without a game.
inline AIStack* GetStack()
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    return pGame ? pGame->GetAIStack() : nullptr;
}

// What a handle input designates: a value of the handle type naming an entry
// of the running call, with an object, of the kind the binding works on.
// Anything else is unresolved (null): nil, numbers, strings, booleans, 0,
// values past the table or from an earlier call, and handles of another kind.
inline void* ResolveHandle(const QelX::AIVariable& v, uint8 iKind)
{
    if (v.iType != QelX::AIVariable::kTypeHandle) return nullptr;
    const AIStack* pStack = GetStack();
    return pStack ? pStack->GetTemporaryHandlePointer(v.iHandle, iKind) : nullptr;
}

inline Object* ResolveObject(const QelX::AIVariable& v)
{
    return static_cast<Object*>(ResolveHandle(v, AIStack::kHandleObject));
}

// An object handle whose object has one of the parts of the type mask
// (Object::kTypeLight, ...); an object without it counts as unresolved.
inline Object* ResolveObjectWithPart(const QelX::AIVariable& v, uint32 iPart)
{
    Object* pObject = ResolveObject(v);
    return pObject && pObject->HasAttributes(iPart) ? pObject : nullptr;
}

//------------------------------------------------------------------------------
// Inputs
//------------------------------------------------------------------------------

// A number gives its value; a string converts when strtof takes at least one
// character and nothing but blanks follows ("12abc" and "" give 0, " 12 "
// gives 12, "0x10" gives 16); everything else gives 0.
inline float ReadNumber(const QelX::AIVariable& v)
{
    // A number, by far the most common input, is read in place.
    return v.iType == QelX::AIVariable::kTypeNumber ? v.fNumber : v.GetNumberValue();
}

// A number input truncated toward zero to an unsigned 32-bit integer,
// saturating: negative values and NaN give 0, 2^32 and more 4294967295.
inline uint32 ReadIndex(const QelX::AIVariable& v)
{
    const float f = ReadNumber(v);
    if (!(f >= 1.0f)) return 0;
    if (f >= 4294967296.0f) return 0xFFFFFFFFu;
    return (uint32)f;
}

// The same to a signed 32-bit integer, saturating at both ends; NaN gives 0.
inline int32 ReadSignedInteger(const QelX::AIVariable& v)
{
    const float f = ReadNumber(v);
    if (f != f) return 0;
    if (f >= 2147483648.0f) return 2147483647;
    if (f <= -2147483648.0f) return (-2147483647 - 1);
    return (int32)f;
}

// A string's text ("" for a null address); a number's "%g" text in 32 bytes
// of the string pool ("" when the pool refuses); null, which String takes as
// the empty string, for nil, booleans and handles.
inline const char* ReadString(const QelX::AIVariable& v)
{
    return v.GetStringValue();
}

// A boolean's value; nil gives false and everything else true, the number 0
// and the empty string included.
inline bool ReadBoolean(const QelX::AIVariable& v)
{
    return v.GetBooleanValue();
}

// A transform space: 0 global, 1 parent, anything else local.
inline uint32 ReadSpace(const QelX::AIVariable& v)
{
    return ReadIndex(v);
}

// A script-side bit number of a 16-bit mask (collision categories and masks,
// sensor categories, clip masks): the low 8 bits of an index argument; the
// numbers 16 to 255 address no bit and give -1, which getters answer false
// for and setters ignore.
inline int ReadMaskBitNumber(const QelX::AIVariable& v)
{
    const uint32 iBit = ReadIndex(v) & 0xFFu;
    return iBit < 16 ? (int)iBit : -1;
}

// Red, green and blue at p[0..2], each 0 to 1 times 255, truncated and
// saturated to a byte (2 and 200 give 255, -1 and NaN give 0), with the alpha
// byte given.
inline GFXColor ReadColor(const QelX::AIVariable* p, uint8 iAlpha = 255)
{
    return GFXColor::FromBytes(GFXColor::FloatToByte(ReadNumber(p[0])),
                               GFXColor::FloatToByte(ReadNumber(p[1])),
                               GFXColor::FloatToByte(ReadNumber(p[2])), iAlpha);
}

// Red, green, blue and alpha at p[0..3].
inline GFXColor ReadColorWithAlpha(const QelX::AIVariable* p)
{
    return ReadColor(p, GFXColor::FloatToByte(ReadNumber(p[3])));
}

// x, y and z at p[0..2].
inline Vector3 ReadVector(const QelX::AIVariable* p)
{
    return Vector3(ReadNumber(p[0]), ReadNumber(p[1]), ReadNumber(p[2]));
}

// Whether the caller passed the optional input at iPosition (from 1).
inline bool HasArgument(int iArgumentCount, int iPosition)
{
    return iArgumentCount >= iPosition;
}

//------------------------------------------------------------------------------
// Results: each writer answers how many values it wrote
//------------------------------------------------------------------------------

inline int WriteNil(QelX::AIVariable& o)
{
    o.SetType(QelX::AIVariable::kTypeNil);
    return 1;
}

inline int WriteNumber(QelX::AIVariable& o, float f)
{
    o.SetNumberValue(f);
    return 1;
}

// A copy of the text in the string pool; a null text, or a pool that cannot
// give the bytes, gives a null address, which readers take as "".
inline int WriteString(QelX::AIVariable& o, const char* pText)
{
    o.SetStringValue(QelX::AIVariable::GetStringPoolBufferAndCopy(pText));
    return 1;
}

inline int WriteBoolean(QelX::AIVariable& o, bool b)
{
    o.SetBooleanValue(b);
    return 1;
}

// A new entry of the handle table for the object; when the table cannot grow
// its failure value, which never resolves. Nil without a game.
int WriteHandle(QelX::AIVariable& o, uint8 iKind, void* pPointer, bool bOwned = false);

// Three numbers from p on.
inline int WriteNumbers(QelX::AIVariable* p, float a, float b, float c)
{
    p[0].SetNumberValue(a);
    p[1].SetNumberValue(b);
    p[2].SetNumberValue(c);
    return 3;
}

// Red, green and blue as numbers, each byte times 1/255.
inline int WriteColor(QelX::AIVariable* p, GFXColor c)
{
    return WriteNumbers(p, GFXColor::ToFloat(c.GetRed()), GFXColor::ToFloat(c.GetGreen()),
                        GFXColor::ToFloat(c.GetBlue()));
}

// The nil results of a failure: n nils; nothing is touched for n = 0.
inline int WriteNilResults(QelX::AIVariable* p, int n)
{
    for (int i = 0; i < n; i++) p[i].SetType(QelX::AIVariable::kTypeNil);
    return n;
}

// The kinds of neutral result a failure writes.
enum class Neutral : uint8
{
    Number,  // 0
    String,  // ""
    Boolean, // false
    Handle,  // nil
};

// n neutral results, the kind of result i in bits 2i and 2i + 1 of iKinds.
int WriteNeutralResults(QelX::AIVariable* p, int n, uint32 iKinds);

// The neutral results of a failure, one per kind given, in order. The kinds
// fold into one constant, so that a binding's failure path is one call.
template <typename... Kinds>
inline int WriteNeutralResults(QelX::AIVariable* p, Kinds... eKinds)
{
    static_assert(sizeof...(eKinds) >= 1 && sizeof...(eKinds) <= 16, "1 to 16 results");
    uint32 iKinds = 0, iShift = 0;
    ((iKinds |= (uint32)eKinds << iShift, iShift += 2), ...);
    return WriteNeutralResults(p, (int)sizeof...(eKinds), iKinds);
}

//------------------------------------------------------------------------------
// Resources named by scripts
//------------------------------------------------------------------------------
// A name a script gives, under the running model's folders. Names stay
// inside the resource folders: one that is empty, absolute or has a ".."
// part is refused (false; the last two with a warning).
bool BuildScriptResourceName(const char* pName, String& sFullName);
// Whether a name a script gives stays inside its folder; one that is
// absolute or has a ".." part is refused with a warning.
bool StaysInsideItsFolderOrWarn(const char* pName);

// The factory's resource of that type and name, with a reference the caller
// gives back; null when it cannot be loaded (the factory logs why). The
// factory's search also walks the unnamed resources of every other type, so
// what it finds under a name such as "Temporary resource" counts only when it
// is of the type asked for.
Resource* GetResourceOfType(Resource::Type eType, const String& sName);

// The resource of the type a script names, with a reference the caller
// gives back; null for an empty or refused name, or one the factory cannot
// load (it logs why).
Resource* GetScriptNamedResource(Resource::Type eType, const char* pName);

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
