//------------------------------------------------------------------------------
// HighScoresAI: the on-line score tables' model.
// Its states, handlers and variables come from content/models/HighScoresAI.def.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

class HighScoresAI : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/HighScoresAI.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST

public:
    // Starts the fetch of sMode's list for sTime (HighScoresAI.cpp).
    void StartFetch();
    // A new fetch in place of the running one.
    void ReplaceFetch();
    // The document the current fetch fills, and the other one.
    QelX::AIVariable FetchDocument() const;
    QelX::AIVariable OtherDocument() const;
    // Reads the reply into the tables and forwards the scores to MainAI.
    void ParseChat();
    // Fills the board's list component of the score screen.
    void FillHUD();
};
