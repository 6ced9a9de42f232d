# Sourced by run.sh and test.sh: compile through ccache when it is there. Its cache lives in
# the user's cache folder, outside the clone, and paths under the clone's parent folder are
# made relative, so a second clone of the same commit beside this one reuses every object.
# Read by CMake when a build tree is first configured.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  CCACHE_BASEDIR=$(cd .. && pwd)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
fi
