# Entry points for a newcomer on a fresh Debian machine. Every target
# installs what it needs first (scripts/setup.sh), so each works alone.
BUILD ?= build
JOBS ?= 2
# Installs and packages come from a tree of their own, without the test hooks.
DIST ?= build-dist
PREFIX ?= /usr/local

.PHONY: setup build test run demo demo-ibkr bench fuzz fuzz-long install package clean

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

# DESTDIR=... stages the install elsewhere, as usual. Neither target needs
# the test's npm packages.
install:
	@bash scripts/setup.sh
	@cmake -S . -B $(DIST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DORVANE_TEST_PROBE=OFF -DORVANE_DEV=OFF >/dev/null
	@cmake --build $(DIST) -j $(JOBS)
	@cmake --install $(DIST) --strip

package:
	@bash scripts/setup.sh
	@JOBS=$(JOBS) bash scripts/package.sh $(DIST)

# The short fuzz run of the test suite; fuzz-long runs every target for
# FUZZ_MINUTES CPU-minutes (default 30) and keeps the minimised corpora.
fuzz: setup
	@bash tests/scripts/fuzz.sh

fuzz-long: setup
	@FUZZ_MINUTES=$(FUZZ_MINUTES) bash scripts/fuzz-long.sh

FUZZ_MINUTES ?= 30

clean:
	rm -rf $(BUILD) $(DIST)
