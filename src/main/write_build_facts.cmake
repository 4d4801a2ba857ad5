# Writes build_facts.hpp with the time of this build. Run as a build step (cmake -P), so the time
# is the moment the commands library was last built, not when the project was configured.
string(TIMESTAMP VELDRIN_BUILD_TIME "%Y-%m-%d %H:%M:%S UTC" UTC)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
