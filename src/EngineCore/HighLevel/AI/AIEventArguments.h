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
// Main thread only, inside an AI call of the current game.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

namespace Torvane
{
namespace EngineCore
{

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
    // Back to nil, which frees the string copies.
    void Clear();

private:
    AIEventArguments(const AIEventArguments&) = delete;
    AIEventArguments& operator=(const AIEventArguments&) = delete;

    AIVariable aValues[kMaxImmediateCount];
    uint8 iCount;
};

} // namespace EngineCore
} // namespace Torvane
