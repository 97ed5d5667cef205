# Debian's packages (tools/install-deps.sh installs them).

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)

# Inflates blocks of known size and computes CRC-32; zlib compresses.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV1 REQUIRED IMPORTED_TARGET glesv1_cm)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(SDL_MIXER REQUIRED IMPORTED_TARGET SDL_mixer)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisfile vorbisenc ogg)
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoradec)
# The clip generator of the tools and tests encodes; the engine only decodes.
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
