//------------------------------------------------------------------------------
// The extension API's view of the engine: the native API table that compiled
// AI models and plug-ins call through, and the script packages over it.
//
// Index:
//   callbacks and slots      AIFunctionCallback, AIEngineAPISlot
//   package constants        PackageConstant, PackageConstants
//   the table                AIEngineAPI with its package classes
//   package objects          QelX::animation ... QelX::xml
//
// Everything here is made from QelXNativeAPI.def. A wrapper packs its
// arguments into a local array and calls one fixed slot of the current table:
// no lookup, no allocation. Only the functions the game's models use have
// wrappers.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

#include <cstring>

namespace QelX
{

//------------------------------------------------------------------------------
// Callbacks and slots
//------------------------------------------------------------------------------

// A script function: argument count, arguments, results (null when it has
// none); answers the number of results written.
typedef int (*AIFunctionCallback)(int iArgumentCount, const AIVariable* pArguments, AIVariable* pResults);

// A function a plug-in lists for ai.callNativePluginFunction: its name and
// its callback.
struct AIFunction
{
    const char* pName;
    AIFunctionCallback pCallback;
};

// The slot of every script function by package and name; a binding listed
// under several slots is named by its first.
namespace AIEngineAPISlot
{
enum : Torvane::EngineCore::uint32
{
#define QEL_API_FUNCTION(package, function, slot, ...) package##_##function = slot,
#define QEL_API_NATIVE_ONLY(package, function, slot, ...) package##_##function = slot,
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    kSlotCount = 1425
};
} // namespace AIEngineAPISlot

class AIEngineAPI;

// The table the wrappers call; the AI stack sets it when it installs one.
extern AIEngineAPI* __pQelXEAPIMI;

// Calls word iSlot of the current table (word 0 is the table's virtual table
// pointer). With no table or an empty slot nothing runs and the results stay
// nil, rather than jumping to address 0.
inline int CallNativeAPISlot(Torvane::EngineCore::uint32 iSlot, int iArgumentCount, const AIVariable* pArguments,
                             AIVariable* pResults)
{
    if (!__pQelXEAPIMI) return 0;
    AIFunctionCallback pCallback;
    memcpy(&pCallback, reinterpret_cast<const char*>(__pQelXEAPIMI) + (size_t)iSlot * sizeof(void*),
           sizeof(pCallback));
    return pCallback ? pCallback(iArgumentCount, pArguments, pResults) : 0;
}

//------------------------------------------------------------------------------
// Package constants
//------------------------------------------------------------------------------

// One entry of a package's constant list, as the table gives it.
struct PackageConstant
{
    enum Kind : Torvane::EngineCore::uint8
    {
        kEnd,
        kRange, // whole numbers iFirst to iLast
        kBits,  // one float given by its bits in iFirst
        kNil,
    };
    Kind eKind;
    Torvane::EngineCore::int64 iFirst;
    Torvane::EngineCore::int64 iLast;

    // How many values a list ending with kEnd expands to.
    static constexpr Torvane::EngineCore::uint32 Count(const PackageConstant* p)
    {
        Torvane::EngineCore::uint32 n = 0;
        for (; p->eKind != kEnd; p++) n += p->eKind == kRange ? (Torvane::EngineCore::uint32)(p->iLast - p->iFirst + 1) : 1;
        return n;
    }
};

// A package's constants, in order; compiled code reads them by index.
template <unsigned N>
class PackageConstants
{
public:
    explicit PackageConstants(const PackageConstant* pList)
    {
        unsigned i = 0;
        for (; pList->eKind != PackageConstant::kEnd; pList++)
        {
            switch (pList->eKind)
            {
            case PackageConstant::kRange:
                for (Torvane::EngineCore::int64 v = pList->iFirst; v <= pList->iLast && i < N; v++)
                    aConstants[i++].SetNumberValue((float)v);
                break;
            case PackageConstant::kBits:
                if (i < N)
                {
                    const Torvane::EngineCore::uint32 iBits = (Torvane::EngineCore::uint32)pList->iFirst;
                    float f;
                    memcpy(&f, &iBits, sizeof(f));
                    aConstants[i++].SetNumberValue(f);
                }
                break;
            default:
                if (i < N) i++; // left nil
                break;
            }
        }
    }

    static constexpr unsigned GetConstantCount() { return N; }
    const AIVariable& operator[](unsigned i) const { return aConstants[i]; }

    AIVariable aConstants[N];
};

template <>
class PackageConstants<0>
{
public:
    explicit PackageConstants(const PackageConstant*) {}
    static constexpr unsigned GetConstantCount() { return 0; }
};

//------------------------------------------------------------------------------
// The table
//------------------------------------------------------------------------------

// Parameter lists and argument arrays of the wrappers, by argument count.
// The lists are function-like so that their commas survive being passed on.
#define QEL_API_PARAMS_0()
#define QEL_API_PARAMS_1() const AIVariable& a0
#define QEL_API_PARAMS_2() QEL_API_PARAMS_1(), const AIVariable& a1
#define QEL_API_PARAMS_3() QEL_API_PARAMS_2(), const AIVariable& a2
#define QEL_API_PARAMS_4() QEL_API_PARAMS_3(), const AIVariable& a3
#define QEL_API_PARAMS_5() QEL_API_PARAMS_4(), const AIVariable& a4
#define QEL_API_PARAMS_6() QEL_API_PARAMS_5(), const AIVariable& a5
#define QEL_API_PARAMS_7() QEL_API_PARAMS_6(), const AIVariable& a6
#define QEL_API_PARAMS_8() QEL_API_PARAMS_7(), const AIVariable& a7
#define QEL_API_PARAMS_9() QEL_API_PARAMS_8(), const AIVariable& a8
#define QEL_API_PARAMS_10() QEL_API_PARAMS_9(), const AIVariable& a9
#define QEL_API_SPACE_PARAMS_5() QEL_API_PARAMS_4(), unsigned char a4
#define QEL_API_ARRAY_0 AIVariable* const aArgs = nullptr;
#define QEL_API_ARRAY_1 AIVariable aArgs[1]; aArgs[0] = a0;
#define QEL_API_ARRAY_2 AIVariable aArgs[2]; aArgs[0] = a0; aArgs[1] = a1;
#define QEL_API_ARRAY_3 AIVariable aArgs[3]; aArgs[0] = a0; aArgs[1] = a1; aArgs[2] = a2;
#define QEL_API_ARRAY_4 AIVariable aArgs[4]; aArgs[0] = a0; aArgs[1] = a1; aArgs[2] = a2; aArgs[3] = a3;
#define QEL_API_ARRAY_5 AIVariable aArgs[5]; aArgs[0] = a0; aArgs[1] = a1; aArgs[2] = a2; aArgs[3] = a3; aArgs[4] = a4;
#define QEL_API_ARRAY_6                                                                                     \
    AIVariable aArgs[6]; aArgs[0] = a0; aArgs[1] = a1; aArgs[2] = a2; aArgs[3] = a3; aArgs[4] = a4; aArgs[5] = a5;
#define QEL_API_ARRAY_10                                                                                    \
    AIVariable aArgs[10]; aArgs[0] = a0; aArgs[1] = a1; aArgs[2] = a2; aArgs[3] = a3; aArgs[4] = a4;        \
    aArgs[5] = a5; aArgs[6] = a6; aArgs[7] = a7; aArgs[8] = a8; aArgs[9] = a9;

// One wrapper by its result count: nothing, one value, or several.
#define QEL_API_WRAP_0(function, slot, n, params)                                                           \
    void function(params()) const                                                                              \
    {                                                                                                        \
        QEL_API_ARRAY_##n CallNativeAPISlot(slot, n, aArgs, nullptr);                                        \
    }
#define QEL_API_WRAP_1(function, slot, n, params)                                                           \
    AIVariable function(params()) const                                                                        \
    {                                                                                                        \
        QEL_API_ARRAY_##n AIVariable oResult;                                                                \
        CallNativeAPISlot(slot, n, aArgs, &oResult);                                                         \
        return oResult;                                                                                      \
    }
#define QEL_API_WRAP_MANY(r, function, slot, n, params)                                                     \
    AIVariables<r> function(params()) const                                                                    \
    {                                                                                                        \
        QEL_API_ARRAY_##n AIVariables<r> oResults;                                                           \
        CallNativeAPISlot(slot, n, aArgs, oResults.aValues);                                                 \
        return oResults;                                                                                     \
    }
#define QEL_API_WRAP_2(function, slot, n, params) QEL_API_WRAP_MANY(2, function, slot, n, params)
#define QEL_API_WRAP_3(function, slot, n, params) QEL_API_WRAP_MANY(3, function, slot, n, params)

// The abstract table: compiled code sees an array of pointer-sized words,
// word 0 the virtual table pointer and word N slot N. An implementation
// translates identifiers into its own slots.
class AIEngineAPI
{
public:
    AIEngineAPI() {}
    virtual ~AIEngineAPI() {}
    virtual void RegisterCallback(Torvane::EngineCore::uint32 iIdentifier, AIFunctionCallback pCallback) = 0;

    // The package classes: their constants and their wrappers.
#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants)                                         \
    class cls : public PackageConstants<constants>                                                           \
    {                                                                                                        \
    public:                                                                                                  \
        explicit cls(const PackageConstant* pList) : PackageConstants<constants>(pList) {}
#define QEL_API_PACKAGE_END(package, cls) };
#define QEL_API_WRAPPER(package, function, n, r)                                                            \
    QEL_API_WRAP_##r(function, AIEngineAPISlot::package##_##function, n, QEL_API_PARAMS_##n)
#define QEL_API_WRAPPER_SPACE(package, function, n, r)                                                      \
    QEL_API_WRAP_##r(function, AIEngineAPISlot::package##_##function, n, QEL_API_SPACE_PARAMS_##n)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"

private:
    AIEngineAPI(const AIEngineAPI&) = delete;
    AIEngineAPI& operator=(const AIEngineAPI&) = delete;
};

//------------------------------------------------------------------------------
// Package objects
//------------------------------------------------------------------------------
#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants) extern AIEngineAPI::cls package;
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"

} // namespace QelX
