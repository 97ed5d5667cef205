// HighScoresAI's registration tables, made from its list, and its registration.
#include "HighScoresAI/HighScoresAI.h"

#define QEL_GAME_MODEL_CLASS HighScoresAI
#define QEL_GAME_MODEL_LIST "models/HighScoresAI.def"
#include "GameModelTables.inc"

QELX_REGISTER_NATIVE_AI_MODEL(HighScoresAI);
