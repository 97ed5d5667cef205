//------------------------------------------------------------------------------
// The frame driver's calls into the model functions of the ride's other
// areas (the steering, the track generators, the in-game ranking). Each area
// declares its own functions in MainAI.h; a call here is made when the class
// has the function and is left out while it has not, so that every area
// builds and runs on its own and the calls take effect as the areas join.
//------------------------------------------------------------------------------
#pragma once

#include "MainAI/MainAI.h"

namespace AreaCalls
{
#define QEL_AREA_CALL(Function)                                                                               \
    template <typename M>                                                                                    \
    auto Function##If(M& m, int) -> decltype(m.Function(), void())                                           \
    {                                                                                                        \
        m.Function();                                                                                        \
    }                                                                                                        \
    template <typename M>                                                                                    \
    void Function##If(M&, long)                                                                              \
    {                                                                                                        \
    }                                                                                                        \
    inline void Function(MainAI& m) { Function##If(m, 0); }

QEL_AREA_CALL(RotateCamera)
QEL_AREA_CALL(GenerateLevel)
QEL_AREA_CALL(GenerateAudioLevel)
QEL_AREA_CALL(CreateSongLevel)
QEL_AREA_CALL(CheckIngameRanking)

#undef QEL_AREA_CALL
} // namespace AreaCalls
