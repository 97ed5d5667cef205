//------------------------------------------------------------------------------
// CamAI: the ride's contact model: it runs on the stage camera's object and turns its sensor contacts and a short ray ahead into events for MainAI.
// Its states, handlers and variables come from content/models/CamAI.def.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

#include <set>
#include <string>

class CamAI : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/CamAI.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST

private:
    // The engine repeats a sensor contact in every frame of an overlap, and
    // the ray ahead meets the same wall in several frames: each contact is
    // reported once. A contact is known by the two sensors and the other
    // object's identifier (never its address); one heard in the frame before
    // is the same contact going on (ContactSensors.cpp).
    bool IsNewContact(const QelX::AIVariable& nOwn, const QelX::AIVariable& hOther,
                      const QelX::AIVariable& nOtherID);
    void TurnContactFrame();
    // The wall the ray reported last, while the ray keeps meeting it.
    bool IsNewWall(const QelX::AIVariable& hWall);
    void NoWallAhead();

    std::set<std::string> aContactsThisFrame;
    std::set<std::string> aContactsLastFrame;
    std::string sWallAhead;
};
