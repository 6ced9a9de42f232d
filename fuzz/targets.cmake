# The fuzz targets, each fuzz/<name>.cpp with its seed corpus in fuzz/corpus/<name>; read
# by the fuzz build and by the test list that runs them.
set(SOLVANE_FUZZ_TARGETS url json reglages presentation manifest minisign semver archive telechargements
    file_list)
