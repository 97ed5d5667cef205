//------------------------------------------------------------------------------
// The event arguments a script passes to an event sender, made into what the
// event carries: arguments staged on the message manager for a queued event,
// or engine values for a handler called at once.
//
// Each argument goes by its script type: nil as an object value that names no
// object, booleans, numbers and strings as themselves, a handle of an object
// as that object. A handle of another kind, and a value of any other type,
// are left out with the sender's message, and the next argument takes their
// place. Senders differ only in their messages, in the level those are
// logged at and in what a handle that does not resolve stands for.
//
// An immediate call carries at most kMaxImmediateCount values: further
// arguments are left out with a warning. Its values live in the sender's own
// frame, so a handler that sends an immediate event in turn has its own.
// Immediate calls nest at most kMaxImmediateDepth deep: each level holds its
// values, twice over, on the thread's stack (some 6 KB a level in the
// sanitizer build), so the running-instance stack's own 1,024 levels would
// come close to a thread's whole stack.
// Main thread only, inside an AI call of the current game.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

namespace Torvane
{
namespace EngineCore
{

class AIInstance;
class ConstString;
class MessageManager;

class AIEventArguments
{
public:
    // What one sender says about the arguments it leaves out.
    struct Rules
    {
        // Logged (category "Scripting") for a handle of another kind.
        const char* pWrongHandleMessage;
        // Logged for a value of a type that is none of the script's.
        const char* pUnsupportedMessage;
        // Errors rather than warnings.
        bool bErrors;
        // A handle that names no live entry: an object value that names no
        // object, or left out as a handle of another kind.
        bool bUnresolvedAsNoObject;
        // The sender's name for the warning about arguments past the limit.
        const char* pSenderName;
    };

    static constexpr uint32 kMaxImmediateCount = 64;
    static constexpr uint32 kMaxImmediateDepth = 64;

    // Stages each argument on the manager after whatever is staged already;
    // the number staged.
    static uint32 Push(MessageManager& oMessages, const QelX::AIVariable* pArguments, uint32 iCount,
                       const Rules& oRules);

    AIEventArguments() : iCount(0) {}
    ~AIEventArguments() { Clear(); }

    // Fills the values from the arguments (after clearing them); the number
    // of values.
    uint8 Convert(const QelX::AIVariable* pArguments, uint32 iArgumentCount, const Rules& oRules);
    uint8 GetCount() const { return iCount; }
    const AIVariable* GetValues() const { return aValues; }
    // Calls the instance's handler now with the values; false, nothing
    // called, without an instance, or, with an error naming the sender, when
    // immediate calls are nested kMaxImmediateDepth deep already.
    bool CallHandler(AIInstance* pInstance, const ConstString& oHandler, const char* pSenderName) const;
    // Immediate calls under way.
    static uint32 GetImmediateDepth() { return iImmediateDepth; }
    // Back to nil, which frees the string copies.
    void Clear();

private:
    AIEventArguments(const AIEventArguments&) = delete;
    AIEventArguments& operator=(const AIEventArguments&) = delete;

    AIVariable aValues[kMaxImmediateCount];
    uint8 iCount;
    static uint32 iImmediateDepth;
};

} // namespace EngineCore
} // namespace Torvane
