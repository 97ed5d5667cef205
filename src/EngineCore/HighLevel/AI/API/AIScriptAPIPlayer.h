//------------------------------------------------------------------------------
// What the application and user bindings do alike on one user: the
// environment's variables, the user's AI models and their variables, scene
// changes and preloading. The application package applies them to the
// current user (the game's default player), the user package to the user a
// handle names.
//
// Main thread only, inside an AI call of the current game.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

namespace Torvane
{
namespace EngineCore
{

class GamePlayer;

namespace ScriptBinding
{

// The current game's default player, or null.
GamePlayer* GetCurrentUser();

//------------------------------------------------------------------------------
// Environment
//------------------------------------------------------------------------------
// Number, string and boolean values are stored (the status word is left as
// it was). Any other value logs the warning and stores nothing: a variable
// that did not exist is not made, so no nil variable reaches a save.
bool SetEnvironmentVariable(GamePlayer* pUser, const char* pName, const QelX::AIVariable& oValue,
                            const char* pInvalidTypeWarning);
// The value when a number, a string or a boolean; nil otherwise.
int WriteEnvironmentVariable(QelX::AIVariable& o, GamePlayer* pUser, const char* pName);
// 1 for a missing variable or user.
int WriteEnvironmentVariableStatus(QelX::AIVariable& o, GamePlayer* pUser, const char* pName);
// "" past the count.
int WriteEnvironmentVariableNameAt(QelX::AIVariable& o, GamePlayer* pUser, uint32 iIndex);
// A name holding '*' removes every match, otherwise the one variable.
void UnsetEnvironmentVariables(GamePlayer* pUser, const char* pNameOrPattern);

//------------------------------------------------------------------------------
// AI models
//------------------------------------------------------------------------------
// The user's instance of the model (exact short name), or null.
AIInstance* FindUserAIInstance(GamePlayer* pUser, const char* pModel);
// The state's name; "" without instance or state.
int WriteAIState(QelX::AIVariable& o, GamePlayer* pUser, const char* pModel);
// By the variable's type: a value, a handle to the variable's own container
// or object, or nil.
int WriteAIVariable(QelX::AIVariable& o, GamePlayer* pUser, const char* pModel, const char* pVariable);
// Writes by the variable's declared type; true when written.
bool SetAIVariable(GamePlayer* pUser, const char* pModel, const char* pVariable, const QelX::AIVariable& oValue);

//------------------------------------------------------------------------------
// Scenes
//------------------------------------------------------------------------------
// Moves the user into the referenced scene of that name (a name with '/' is
// referenced first). A name that matches no scene leaves the user where it
// is and answers false. pTerrainURL, when given, goes to the new scene's
// terrain. The message is logged with the user's ID (when it has "%d") and
// the name before a change.
bool ChangeUserScene(GamePlayer* pUser, const char* pName, const char* pTerrainURL, const char* pMessage);
// Starts preloading the referenced scene of that name with the strings of
// the table (when it resolves) and the step count (1 unless greater, 255 at
// most); the message with the name when it starts.
bool StartUserScenePreloading(GamePlayer* pUser, const char* pName, const QelX::AIVariable* pTable,
                              const QelX::AIVariable* pCount, const char* pMessage);

// The active camera, else the main camera, as a handle; nil for neither.
int WriteActiveCamera(QelX::AIVariable& o, GamePlayer* pUser);

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
