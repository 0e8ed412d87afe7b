# Sourced by the fuzz run scripts: configures and builds every libFuzzer
# target in its own clang configuration (sanitizers on) and leaves their
# names in the array `targets`. Needs `build` (the build directory) and
# `artifacts` (where the logs go) set; exits on a failed build.
cmake -S . -B "$build" -G Ninja -DORVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$artifacts/configure.log" 2>&1 ||
  { cat "$artifacts/configure.log"; exit 1; }
mapfile -t targets < <(grep -v '^$' "$build/fuzz/fuzz_targets.txt")
# The command layer is built too: this is the build where clang checks its
# locking annotations.
cmake --build "$build" -j2 --target "${targets[@]}" orvane_gui_core >"$artifacts/build.log" 2>&1 ||
  { tail -50 "$artifacts/build.log"; exit 1; }
