/* The shared library is the internal one, whole; this unit only gives the target a source. */
typedef int kelvara_library_unit;
