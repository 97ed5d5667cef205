// Leaks that LeakSanitizer reports inside third-party libraries and that no
// caller can free, left out of the fuzz targets' leak check.
//
// vorbisfile 1.3.7: when opening a chained file fails part-way through its
// search for the links (a damaged header in a later link), the search
// returns without freeing what it had read of the links it was on -- their
// serial-number lists and their header records, which libvorbis unpacked --
// whatever the caller does afterwards. Neither library keeps frame pointers,
// so a report's stack ends in the library that allocated: blocks allocated
// by vorbisfile and libvorbis are left out. The stream buffers that vorbisfile
// sets up through libogg are still checked, so a file the engine opens and
// never clears still shows.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n"
           "leak:libvorbis.so\n";
}
