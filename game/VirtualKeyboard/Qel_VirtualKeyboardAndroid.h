//------------------------------------------------------------------------------
// Qel_VirtualKeyboardAndroid: the on-screen keyboard's model.
// Its states, handlers and variables come from content/models/Qel_VirtualKeyboardAndroid.def.
// The keys live in two HUD templates, one per screen orientation; the model
// follows the finger over the keys of the one in use and types into the edit
// field the player touched.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

#include <string>

class Qel_VirtualKeyboardAndroid : public QelX::AIModel
{
#define QEL_GAME_MODEL_LIST "models/Qel_VirtualKeyboardAndroid.def"
#include "GameModelMembers.inc"
#undef QEL_GAME_MODEL_LIST

public:
    // Model functions (no table row).

    // The name of the template (and instance) in use: the model's name and
    // the orientation (KeyboardPages.cpp).
    std::string Variant() const;
    // The name in use followed by the suffix: a component or action tag.
    std::string Tag(const char* pSuffix) const;
    // The edit field that receives the text, nil when it is gone.
    QelX::AIVariable EditField() const;
};
