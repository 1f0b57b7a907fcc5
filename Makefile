# The two commands: `make play` builds and starts a local game, `make test`
# builds and passes every test. Plain `make` builds build/flipstk,
# build/fsinit and build/stakeview and nothing else: it needs neither
# GoogleTest nor libvterm.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The tests with more than one thread: the UARTs' device threads and what
# shares the PC with them.
TSAN_TESTS ?= Uart|Internal|Wait|Fossil|LineDevice|Line\.
CMAKE_ARGS ?=

.PHONY: all deps test-deps configure test-configure test asan-test tsan-test play bench clean

all: configure
	cmake --build $(BUILD) --target flipstk fsinit stakeview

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

test: test-configure
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j2

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: test-deps
	@grep -qs '^FLIPSTK_TESTS:BOOL=ON$$' $(ASAN_BUILD)/CMakeCache.txt || \
		cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DFLIPSTK_SANITIZE=ON -DFLIPSTK_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j2

# The threaded tests built with ThreadSanitizer (build-tsan/); a report
# fails the test that made it.
tsan-test: test-deps
	@grep -qs '^FLIPSTK_TESTS:BOOL=ON$$' $(TSAN_BUILD)/CMakeCache.txt || \
		cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DFLIPSTK_TSAN=ON -DFLIPSTK_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66 $$TSAN_OPTIONS" \
		ctest --output-on-failure -j2 -R '$(TSAN_TESTS)'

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

bench: test-configure
	cmake --build $(BUILD)
	@status=0; for b in $(BUILD)/bench/*; do \
		if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || status=1; fi; \
	done; exit $$status

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
