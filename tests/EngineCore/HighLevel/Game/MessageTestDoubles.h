// Stand-ins for what the message manager reaches through its owner: objects,
// users and scenes known by address, and AI instances that record what they
// are asked to do.
#pragma once

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace QelTest
{
namespace AIMessages
{

using namespace Torvane::EngineCore;

// A delivered call: "handler", "state" or "set", the name, and the
// arguments (or the assigned value) written as text.
struct Call
{
    std::string sWhat;
    std::string sName;
    std::vector<std::string> aArguments;
};

// Turns a value into text so that tests can compare arguments as plain strings. The quotes keep
// types apart: the number 13 gives 13, the string "13" gives '13', and the string "nil" cannot
// pass for a nil value. %g keeps six significant digits, so 1234567 becomes 1.23457e+06 and larger
// numbers that differ further down look alike.
inline std::string Describe(const AIVariable& v)
{
    switch (v.GetType())
    {
    case AIVariable::kTypeNil:
        return "nil";
    case AIVariable::kTypeNumber:
    {
        char a[32];
        snprintf(a, sizeof(a), "%g", v.GetNumberValue());
        return a;
    }
    case AIVariable::kTypeString:
        return "'" + std::string(v.GetStringValue()) + "'";
    case AIVariable::kTypeBoolean:
        return v.GetBooleanValue() ? "true" : "false";
    case AIVariable::kTypeObject:
        return "object " + std::to_string(v.GetObjectSceneID()) + "/" + std::to_string(v.GetObjectID());
    default:
        return "type " + std::to_string(v.GetType());
    }
}

// Answers the three calls by writing them down: each goes into the instance's own aCalls and, if a
// journal was given, into that as well. Sharing one journal between instances shows the order
// across them, which the separate lists cannot.
class RecordingInstance : public AIInstance
{
public:
    // Shared log of every instance, in delivery order: "<tag> <what> <name>".
    explicit RecordingInstance(std::string sTheTag, std::vector<std::string>* pTheJournal = nullptr)
        : sTag(std::move(sTheTag)), pJournal(pTheJournal)
    {
    }

    bool CallHandler(const ConstString& oName, uint8 iCount, const AIVariable* pArguments) override
    {
        Call c{"handler", oName.GetBuffer(), {}};
        // The arguments are turned into text during the call, so nothing here holds on to
        // pArguments after it returns.
        for (uint32 i = 0; i < iCount; i++) c.aArguments.push_back(Describe(pArguments[i]));
        Record(c);
        // The hook runs with the call already recorded, so whatever it sets off appears behind
        // this call in the journal.
        if (fOnHandler) fOnHandler(c);
        return true;
    }
    bool CallState(const ConstString& oName) override
    {
        Record({"state", oName.GetBuffer(), {}});
        return true;
    }
    // Finds only variables the test has put into oVariables beforehand; other names give null and
    // leave no entry. The caller assigns through the returned pointer after this has returned, so
    // the "set" entry has no arguments and the value itself has to be read from oVariables.
    AIVariable* GetVariable(const ConstString& oName) override
    {
        auto it = oVariables.find(oName.GetBuffer());
        if (it == oVariables.end()) return nullptr;
        Record({"set", oName.GetBuffer(), {}});
        // Elements of a std::map stay where they are when others are inserted, so the pointer
        // holds until this entry is erased.
        return &it->second;
    }

    std::string sTag;
    std::vector<Call> aCalls;
    std::map<std::string, AIVariable> oVariables;
    // Runs inside each handler call, after it is recorded.
    std::function<void(const Call&)> fOnHandler;

private:
    void Record(const Call& c)
    {
        aCalls.push_back(c);
        if (pJournal) pJournal->push_back(sTag + " " + c.sWhat + " " + c.sName);
    }
    // Not owned; it must outlive the calls made on this instance. Null means that only aCalls is
    // kept.
    std::vector<std::string>* pJournal;
};

// Addresses stand for objects, users and scenes; the manager never reads
// through them.
class FakeOwner : public MessageManager::Owner
{
public:
    struct ObjectInfo
    {
        uint32 iSceneID;
        uint32 iObjectID;
        bool bHasScene;
    };

    const Object* AddObject(uint32 iSceneID, uint32 iObjectID, bool bHasScene = true)
    {
        // Allocated one by one, so that two objects with equal IDs still have different addresses
        // and growth of the vector moves none of them.
        aObjects.push_back(new ObjectInfo{iSceneID, iObjectID, bHasScene});
        return reinterpret_cast<const Object*>(aObjects.back());
    }
    const GamePlayer* AddPlayer(uint32 iUserID)
    {
        aIDs.push_back(new uint32(iUserID));
        return reinterpret_cast<const GamePlayer*>(aIDs.back());
    }
    const Scene* AddScene(uint32 iSceneID)
    {
        aIDs.push_back(new uint32(iSceneID));
        return reinterpret_cast<const Scene*>(aIDs.back());
    }
    // The key is scene, object and model name together; placing again under the same key replaces
    // the earlier instance. The instance remains the caller's and is not deleted here.
    void PlaceObjectInstance(uint32 iSceneID, uint32 iObjectID, const std::string& sModel, AIInstance* p)
    {
        oObjectInstances[std::make_tuple(iSceneID, iObjectID, sModel)] = p;
    }
    void PlacePlayerInstance(uint32 iUserID, const std::string& sModel, AIInstance* p)
    {
        oPlayerInstances[std::make_pair(iUserID, sModel)] = p;
    }

    ~FakeOwner() override
    {
        for (ObjectInfo* p : aObjects) delete p;
        for (uint32* p : aIDs) delete p;
    }

    AIInstance* FindObjectAIInstance(uint32 iSceneID, uint32 iObjectID,
                                     const ConstString& oModelName) override
    {
        // Uses find rather than the index operator, which would add a null entry for each miss.
        auto it =
            oObjectInstances.find(std::make_tuple(iSceneID, iObjectID, std::string(oModelName.GetBuffer())));
        return it == oObjectInstances.end() ? nullptr : it->second;
    }
    AIInstance* FindPlayerAIInstance(uint32 iUserID, const ConstString& oModelName) override
    {
        auto it = oPlayerInstances.find(std::make_pair(iUserID, std::string(oModelName.GetBuffer())));
        return it == oPlayerInstances.end() ? nullptr : it->second;
    }
    bool GetObjectIDs(const Object* pObject, uint32& iSceneID, uint32& iObjectID) override
    {
        const ObjectInfo* p = reinterpret_cast<const ObjectInfo*>(pObject);
        // Both outputs are written even when the result is false: an object added as scene 7, ID
        // 3, without a scene, gives 0, 3 and false.
        iSceneID = p->bHasScene ? p->iSceneID : 0;
        iObjectID = p->iObjectID;
        return p->bHasScene;
    }
    // Reads the number stored by AddPlayer, so it takes only pointers that came from there and
    // whose owner still lives.
    uint32 GetPlayerID(const GamePlayer* p) override { return *reinterpret_cast<const uint32*>(p); }
    uint32 GetSceneID(const Scene* p) override { return *reinterpret_cast<const uint32*>(p); }

private:
    std::vector<ObjectInfo*> aObjects;
    std::vector<uint32*> aIDs;
    std::map<std::tuple<uint32, uint32, std::string>, AIInstance*> oObjectInstances;
    std::map<std::pair<uint32, std::string>, AIInstance*> oPlayerInstances;
};

// Warnings and errors logged while it lives.
class LogCapture
{
public:
    // The callbacks are lambdas without captures and reach the capture through the static pActive,
    // which is therefore set before they are installed. Since there is one such pointer, use one
    // capture at a time.
    LogCapture()
    {
        pActive = this;
        Log::SetWarningCallback([](int32 iCategory, const char* pText)
                                { pActive->Add("W", iCategory, pText); });
        Log::SetErrorCallback([](int32 iCategory, const char* pText)
                              { pActive->Add("E", iCategory, pText); });
    }
    ~LogCapture()
    {
        // The callbacks go first, because they follow pActive without checking it.
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        pActive = nullptr;
    }
    // Lines containing the text.
    int Count(const std::string& sText) const
    {
        int n = 0;
        // Adds one per matching line, however often the text occurs in it.
        for (const std::string& s : aLines) n += s.find(sText) != std::string::npos;
        return n;
    }

    std::vector<std::string> aLines;

private:
    void Add(const char* pLevel, int32 iCategory, const char* pText)
    {
        // A warning "low" of category 3 is kept as "W3 low".
        aLines.push_back(std::string(pLevel) + std::to_string(iCategory) + " " + pText);
    }
    static inline LogCapture* pActive = nullptr;
};

} // namespace AIMessages
} // namespace QelTest
