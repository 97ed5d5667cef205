//------------------------------------------------------------------------------
// The client layer's partner of the running game: everything that crosses
// between the game and the outside world while it runs. Host requests (AI
// events for the current user, event hooks, HUD action calls and script
// commands), remote players, and the players' persistent environments, which
// it keeps in compressed ".qvs" files under the work path's "Saves" folder.
//
// Sections, and the file that holds each:
//   lifecycle, host requests, frame, remote players    GameManager.cpp
//   player environment files and player files          GameManagerEnvironment.cpp
//
// AI events travel in two buffers: the host adds to the one the toggle
// selects while the frame hands the other to the game's message manager, so
// each reaches the game's AI within two frames.
//
// When the network environment names an environment server, environments
// go to it (a "VE" document, or plain form values) and come back from it as
// a document in this object, which the frame applies; otherwise they are
// kept locally. AI messages for users of other machines go to the session
// client. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{
class Game;
class GamePlayer;
class HUDAction;
} // namespace EngineCore

namespace ClientCore
{

class NetworkManager;
class QBINConnectionManager;
class QBINRequest;

class GameManager : public EngineCore::XMLObject
{
public:
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::int16 int16;
    typedef EngineCore::String String;
    typedef EngineCore::Buffer Buffer;
    typedef EngineCore::CommandBuffer CommandBuffer;
    typedef EngineCore::EnvironmentVariableTable VariableTable;

    // Hears an AI event of the current user; the arguments live until it
    // returns.
    typedef void (*EventHook)(uint8 iArgumentCount, const QelX::AIVariable* pArguments, void* pUserData);

    static constexpr uint32 kFirstUserID = 5;
    static constexpr uint32 kGameIDMask = 0x203C;
    static constexpr uint32 kMaxHookArguments = 64;
    static constexpr uint32 kMaxCallArguments = 4;
    // Log category of environment and player files.
    static constexpr int kLogCategoryEnvironment = 102;
    // The ".qvs" header: form byte and content size.
    static constexpr uint8 kFormXML = 1;
    static constexpr uint8 kFormBinary = 2;
    static constexpr uint32 kFileHeaderSize = 5;

    struct LuaCommand
    {
        String sName;
        int16 iArgumentCount = 0;
        // Comma-separated.
        String sArguments;
    };

    struct HUDCall
    {
        String sName;
        uint32 iArgumentCount = 0;
        String aArguments[kMaxCallArguments];
    };

    GameManager();
    ~GameManager() override;

    //--------------------------------------------------------------------------
    // Lifecycle
    //--------------------------------------------------------------------------
    bool Init(NetworkManager* pNetworkManager);
    // Takes the game (or none), installs its callbacks and restarts it.
    bool InitGame(EngineCore::Game* pGame, const String& sPackAddress);
    // The game and its id: its own, else the CRC-32 of its name ^ 0x203C.
    void SetGame(EngineCore::Game* pGame);
    // Drops the remote players and the environment method; unmounts packs.
    void Reset(bool bFlag);
    // Only while a game is set.
    void RunOneFrame();

    EngineCore::Game* GetGame() const { return pGame; }
    uint32 GetGameID() const { return iGameID; }
    uint32 GetNextUserID() const { return iNextUserID; }
    // The id a host gives the next user that joins it.
    uint32 TakeNextUserID() { return ++iNextUserID; }
    // False for -1; true when the game has a player of that id that is not
    // remote.
    bool IsLocalUser(uint32 iUserID) const;
    // A host of a polymorph application takes clients of any application.
    bool IsPolymorphApplication() const;
    // The application id of the remote-control application.
    static constexpr uint32 kRemoteControlGameID = 0x524D4354;
    uint32 GetEnvironmentMethod() const { return iEnvironmentMethod; }
    void SetEnvironmentMethod(uint32 i) { iEnvironmentMethod = i; }

    //--------------------------------------------------------------------------
    // Host requests
    //--------------------------------------------------------------------------
    // Queues a call of a handler of a user's AI model. Only numbers, strings
    // and booleans; false for other types, empty names, more than 254
    // arguments or a record past 65,535 bytes.
    bool AddAIMetaMessage(uint32 iUserID, const char* pModel, const char* pHandler, uint32 iArgumentCount,
                          const QelX::AIVariable* pArguments);
    // False when a hook of that key exists already.
    bool InstallCurrentUserEventHook(const char* pModel, const char* pHandler, EventHook pHook,
                                     void* pUserData);
    void RemoveCurrentUserEventHook(const char* pModel, const char* pHandler);
    // Keeps the first four argument texts; false for an empty name.
    bool CallHUDAction(const char* pAction, uint32 iArgumentCount, const char* const* ppArguments);
    bool AddLuaCommand(const char* pName, int16 iArgumentCount, const char* pArguments);

    // The message manager's flush callback: non-zero when the record went to
    // the network instead of the local handlers. Hooks see the current-user
    // events that stay on this machine, and the AI handlers receive them as
    // well.
    uint32 SendAIMetaMessage(CommandBuffer& oRecords);
    // Hands the game the buffer of events that is not taking new ones, then
    // swaps the buffers: the frame's delivery, which hosts may also call
    // between frames. Needs a game.
    void ProcessExternalAIMessage();

    uint32 GetLuaCommandCount() const { return aLuaCommands.GetCount(); }
    uint32 GetHUDCallCount() const { return aHUDCalls.GetCount(); }

    //--------------------------------------------------------------------------
    // Remote players
    //--------------------------------------------------------------------------
    void AddGamePlayer(uint32 iUserID, uint32 iSceneID);
    void RemoveGamePlayer(uint32 iUserID);
    void RemoveGamePlayerAt(uint32 iIndex);
    void ChangePlayerID(uint32 iOldID, uint32 iNewID);
    // Takes what the local players captured for streaming.
    void ProcessAudioStream();

    //--------------------------------------------------------------------------
    // Network environment (GameManagerEnvironment.cpp)
    //--------------------------------------------------------------------------
    // A "file:/" address is read and applied at once (true when the reader
    // did not answer 0); any other address is fetched over HTTP (true). False
    // for an empty address.
    bool GetEnvironnementConfig(const String& sURL);

    //--------------------------------------------------------------------------
    // Player environment files (GameManagerEnvironment.cpp)
    //--------------------------------------------------------------------------
    // Empty content deletes the file.
    bool SavePreBuildPlayerEnvironmentToFile(const String& sEnvironment, const Buffer& oContent);
    // Into the loaded table, from the first of the places that can be read.
    // False both when nothing is stored and when a stored file could not be
    // read or unpacked; IsLastLoadUnreadable tells the second.
    bool LoadPlayerEnvironmentFromFile(const String& sEnvironment);
    bool IsLastLoadUnreadable() const { return bLastLoadUnreadable; }
    bool SendGamePlayerEnvironment(EngineCore::GamePlayer* pPlayer, const String& sEnvironment);
    bool GetGamePlayerEnvironment(EngineCore::GamePlayer* pPlayer, const String& sEnvironment);
    bool SendGamePlayerEnvironmentVariable(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                           const String& sVariable);
    bool GetGamePlayerEnvironmentVariable(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                          const String& sVariable);
    bool SaveGamePlayerFile(EngineCore::GamePlayer* pPlayer, const String& sFile, const Buffer& oData);

    const VariableTable& GetLoadedTable() const { return oLoadedTable; }
    const String& GetSavesFolder() const { return sSavesFolder; }
    const String& GetCurrentSavesFolder() const { return sCurrentSavesFolder; }
    const String& GetGameIDText() const { return sGameIDText; }
    const String& GetPackKey() const { return sPackKey; }
    // The environment file: current saves folder, "/", name, ".qvs".
    String GetEnvironmentFilePath(const String& sEnvironment) const;

    // The binary content of the variables: count, then name, type and value
    // each. Variables of other types than number, string and boolean are
    // their type byte alone.
    static bool BuildPlayerEnvironmentContent(const VariableTable& oVariables, Buffer& oOut);
    // A whole ".qvs" file into the table (emptied first once the content is
    // unpacked). Every count and length is checked against the data; false,
    // with the table untouched, for anything that does not hold together.
    static bool ReadPlayerEnvironmentFile(const uint8* pData, uint32 iSize, VariableTable& oOut);

private:
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    static void GamePlayerSceneChanged(EngineCore::GamePlayer* pPlayer, void* pOwner);
    static bool GameAIMetaMessageFlush(CommandBuffer& oRecords, void* pOwner);
    static bool GamePlayerEnvironmentSave(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                          void* pOwner);
    static bool GamePlayerEnvironmentLoad(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                          void* pOwner);
    static bool GamePlayerEnvironmentSaveVariable(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                                  const String& sVariable, void* pOwner);
    static bool GamePlayerEnvironmentLoadVariable(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                                  const String& sVariable, void* pOwner);
    static bool GamePlayerFileSave(EngineCore::GamePlayer* pPlayer, const String& sFile, const Buffer& oData,
                                   void* pOwner);

    void InstallGameCallbacks(bool bInstall);
    // The session client, and whether the kernel's record says a session is
    // joined.
    QBINConnectionManager* SessionClient() const;
    bool InJoinedSession() const;
    // Local players other than the default one that the session does not
    // know yet: each gets the main request and is announced (0x4000).
    void AnnounceLocalPlayers();
    // The record to a remote user or a scene's users; bSent when it went to
    // the session. Non-zero when it is not to be delivered here.
    uint32 SendToSession(CommandBuffer& oRecords, bool& bSent);
    // A user's stream request, else its buffer request.
    QBINRequest* SessionRequestOf(uint32 iUserID) const;
    void RemoveRemotePlayers();
    void ProcessLuaCommand();
    void ProcessHUDCall();
    // The default player's action of that name, ready for its arguments;
    // null when the call is dropped or must wait (bWait).
    EngineCore::HUDAction* FindCallableAction(const String& sName, bool& bWait);
    void CallEventHook(const CommandBuffer& oRecords);

    // Posts the environment, or its variables matching the pattern, to the
    // environment server; false when it cannot be built or queued.
    bool SendEnvironmentToServer(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                 const String* pPattern);
    // Asks the environment server for the environment, or one variable.
    bool RequestEnvironmentFromServer(EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                      const String* pVariable);

    void CreateSavesFolder();
    // Names from scripts stay below the saves folder.
    static bool IsSafeSaveName(const String& sName);
    // A file that exists but cannot be read goes aside before a partial
    // save replaces it.
    void KeepUnreadableFileAside(const String& sEnvironment);
    // A whole save, or the deletion of an empty environment, would replace a
    // stored file that the last load of that name could not read: it goes
    // aside first, so that the progress it holds is never lost.
    void KeepAsideIfLoadFailed(const String& sEnvironment);

    // Working space for session messages and voice packets.
    CommandBuffer oSessionBuffer;
    Buffer oWorkBufferA;
    Buffer oWorkBufferB;
    NetworkManager* pNetworkManager;
    EngineCore::Game* pGame;
    uint32 iGameID;
    uint32 iNextUserID;
    uint32 iEnvironmentMethod;
    VariableTable oLoadedTable;
    bool bLastLoadUnreadable = false;
    // Environments whose stored file a whole load found but could not read.
    EngineCore::Array<String> aUnreadableEnvironments;
    String sSavesFolder;
    String sCurrentSavesFolder;
    String sGameIDText;
    String sPackKey;
    bool bSavesFolderCreated;
    EngineCore::Array<LuaCommand> aLuaCommands;
    EngineCore::Array<HUDCall> aHUDCalls;
    EngineCore::StringHashTable<EventHook> oEventHooks;
    EngineCore::StringHashTable<void*> oEventHookUserData;
    QelX::AIVariable aHookArguments[kMaxHookArguments];
    CommandBuffer oMetaMessageArguments;
    CommandBuffer oMetaMessagesA;
    CommandBuffer oMetaMessagesB;
    uint8 iMetaMessageToggle;
};

} // namespace ClientCore
} // namespace Torvane
