# The two commands: `make play` builds and starts a local game, `make test`
# builds and passes every test. Plain `make` builds build/flipstk,
# build/fsinit, build/stakeview and build/stakeleague (the league between
# BBSes) and nothing else: it needs neither GoogleTest nor libvterm.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-win
# How long each fuzz target runs: under make test (and make fuzz-check),
# and under make fuzz.
FUZZ_CHECK_SECONDS ?= 5
FUZZ_SECONDS ?= 600
# How many tests run at once: one for each core.
TEST_JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The tests with more than one thread: the UARTs' device threads and what
# shares the PC with them.
TSAN_TESTS ?= Uart|Internal|Wait|Fossil|LineDevice|Line\.
CMAKE_ARGS ?=

.PHONY: all deps test-deps configure test-configure test asan-test tsan-test fuzz-configure \
	fuzz-check fuzz play bench picture deb clean \
	windows windows-configure windows-zip linux-test windows-test

all: configure
	cmake --build $(BUILD) --target flipstk fsinit stakeview stakeleague

deps:
	@sh tools/install-deps.sh

test-deps:
	@sh tools/install-deps.sh test

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

# The tests and benchmarks are configured into the same build folder when
# first asked for; a folder that plain `make` made is configured again.
test-configure: test-deps
	@grep -qs '^FLIPSTK_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -G Ninja -DFLIPSTK_TESTS=ON $(CMAKE_ARGS)

# The Linux suite and the Windows suite (under Wine) at once, each one's
# output kept together; then the fuzz targets.
test: test-configure
	$(MAKE) --no-print-directory linux-test
	$(MAKE) fuzz-check

linux-test: test-configure
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j$(TEST_JOBS)

# The three programs for Windows (build-win/flipstk.exe, fsinit.exe,
# stakeview.exe), cross-built with mingw-w64 and stamped by the Linux
# build's crc_stamp.
windows-configure: configure
	@sh tools/install-deps.sh windows
	cmake --build $(BUILD) --target crc_stamp
	@[ -f $(WIN_BUILD)/build.ninja ] || cmake -S . -B $(WIN_BUILD) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/windows/mingw-w64-x86_64.cmake \
		-DFLIPSTK_HOST_CRC_STAMP=$(abspath $(BUILD))/tools/crc_stamp $(CMAKE_ARGS)

windows: windows-configure
	cmake --build $(WIN_BUILD) --target flipstk fsinit stakeview

# build-win/flipstakes-windows.zip: the three programs, a node's files and
# the README for Windows sysops.
windows-zip: windows
	@sh tools/windows/make-zip.sh $(WIN_BUILD)

windows-test-configure: windows-configure test-deps
	@grep -qs '^FLIPSTK_TESTS:BOOL=ON$$' $(WIN_BUILD)/CMakeCache.txt || \
		cmake -S . -B $(WIN_BUILD) -G Ninja -DFLIPSTK_TESTS=ON $(CMAKE_ARGS)

# The Windows suite, run under Wine (tools/windows/run-tests.sh says so
# and passes where Wine is missing).
windows-test: windows-test-configure
	cmake --build $(WIN_BUILD)
	@sh tools/windows/run-tests.sh $(WIN_BUILD) $(TEST_JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: test-deps
	@grep -qs '^FLIPSTK_TESTS:BOOL=ON$$' $(ASAN_BUILD)/CMakeCache.txt || \
		cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DFLIPSTK_SANITIZE=ON -DFLIPSTK_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(TEST_JOBS)

# The threaded tests built with ThreadSanitizer (build-tsan/); a report
# fails the test that made it.
tsan-test: test-deps
	@grep -qs '^FLIPSTK_TESTS:BOOL=ON$$' $(TSAN_BUILD)/CMakeCache.txt || \
		cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DFLIPSTK_TSAN=ON -DFLIPSTK_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66 $$TSAN_OPTIONS" \
		ctest --output-on-failure -j2 -R '$(TSAN_TESTS)'

# The fuzz targets, built by clang in their own folder (build-fuzz/).
fuzz-configure: test-deps
	@grep -qs '^FLIPSTK_FUZZ:BOOL=ON$$' $(FUZZ_BUILD)/CMakeCache.txt || \
		CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DFLIPSTK_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD)

# Each fuzz target for a few seconds on its seeds (part of make test), all
# at once as make fuzz runs them: each still runs its seconds, and the
# check takes about that long on any machine.
fuzz-check: fuzz-configure
	cd $(FUZZ_BUILD) && FLIPSTK_FUZZ_SECONDS=$(FUZZ_CHECK_SECONDS) \
		ctest --output-on-failure -j64 -L fuzz

# Each fuzz target for FUZZ_SECONDS, all at once; the counts of every run
# are printed, a finding fails it (build-fuzz/fuzz/work/NAME/ keeps it).
fuzz: fuzz-configure
	cd $(FUZZ_BUILD) && FLIPSTK_FUZZ_SECONDS=$(FUZZ_SECONDS) \
		ctest -V -j64 -L fuzz | grep -E '^[0-9]+: (stat::|==|SUMMARY)|tests passed|Failed'

# A local game in the scratch folder play/: the shipped files (WELCOME.ANS,
# FLIPSTK.DOC and the default STAKZ1.CFG) are copied only where play/ does
# not have them yet, so the player file, the bulletins and a sysop's own
# changes there survive the next game.
play: all
	@mkdir -p play
	@for f in data/*; do \
		[ -f "$$f" ] && [ ! -e "play/$${f##*/}" ] && cp "$$f" play/; \
	done; true
	cd play && "$(abspath $(BUILD))/flipstk" /L

# The board's picture at the top of the README, docs/board.png: the game
# played by a script to a bet on its board, the sysop's screen drawn with
# the VGA console font of Debian's console-data. The same tree always
# gives the same bytes. The build folder is configured again, so that one
# made before zlib was installed gets the picture's program too.
PICTURE_FONT ?= /usr/share/consolefonts/default8x16.psf.gz
picture:
	@sh tools/install-deps.sh picture
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) --target board_picture
	$(BUILD)/tools/board_picture data $(PICTURE_FONT) docs/board.png

# The Debian package build/flipstakes_VERSION_ARCH.deb of what plain make
# builds (tools/deb/make-deb.sh: the install rules' tree as Debian lays out
# a game), then lintian on it: an error fails the target. Install it with
# apt install ./build/flipstakes_*.deb.
deb: all
	@sh tools/install-deps.sh deb
	@package=$$(sh tools/deb/make-deb.sh $(BUILD)) && echo "$$package" && \
		lintian --fail-on error "$$package"

bench: test-configure
	cmake --build $(BUILD)
	@status=0; for b in $(BUILD)/bench/*; do \
		if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || status=1; fi; \
	done; exit $$status

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
