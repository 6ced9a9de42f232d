# Sourced by the scripts that need the application's identity: a field of the built-in
# configuration as a configured build folder generated it (config/application.json), so
# that the version and the identifier are those the build states, not copies.
#   built_application BUILD_DIR FIELD
built_application() {
  sed -n "s/^ *\"$2\": \"\(.*\)\",\$/\1/p" "$1/config/application.json"
}
