# Entry points for a newcomer on a fresh Debian machine. Every target
# installs what it needs first (scripts/setup.sh), so each works alone.
BUILD ?= build
JOBS ?= 2

.PHONY: setup build test run demo demo-ibkr bench fuzz fuzz-long clean

setup:
	@bash scripts/setup.sh --with-npm

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/test.sh $(BUILD)

run: build
	@bash scripts/run.sh $(BUILD)

demo: build
	@bash scripts/demo.sh $(BUILD) dxtrade

demo-ibkr: build
	@bash scripts/demo.sh $(BUILD) ibkr

bench: build
	@bash scripts/bench.sh $(BUILD)

# The short fuzz run of the test suite; fuzz-long runs every target for
# FUZZ_MINUTES CPU-minutes (default 30) and keeps the minimised corpora.
fuzz: setup
	@bash tests/scripts/fuzz.sh

fuzz-long: setup
	@FUZZ_MINUTES=$(FUZZ_MINUTES) bash scripts/fuzz-long.sh

FUZZ_MINUTES ?= 30

clean:
	rm -rf $(BUILD)
