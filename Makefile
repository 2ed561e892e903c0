# The two commands a new user runs: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
DEMO_ARGS  ?=

# make fuzz: every fuzz target for FUZZ_SECONDS each (FUZZ_TARGETS: only those named).
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?=
# make test-tsan: the test suites whose threads meet: the frame road with engines that deliver
# on their own threads, stops and restarts while frames flow, sub-pictures while frames are
# blended, live bit-rate changes, the codec libraries' and the wrapper engines' delivery threads,
# the private graph of the vendor filters, the status reporter and monitor, the fault table, the
# programs, and the platform's threads, waits and window messaging under them. TSAN_TESTS=.* runs
# every test.
TSAN_TESTS ?= FrameRoad SubPicture SubPictureGraph EncoderGraph OutputSamples EncodeFilterRecords EndToEnd \
  SurfaceInput DxvaInput RealLibrary RealStreams ScriptedCodec EngineEndToEnd TransformObject RealCodec \
  CodecEndToEnd CodecTypes/EveryType CodecObjectCallbacks Mpeg4OverAScriptedLibrary H263OverAHoldingLibrary \
  MotionJpegObject WrapperEngine WrapperEndToEnd WrapperTypes/EveryWrapperType Table/Faults PushSource \
  RenderSource VendorConfig VendorEndToEnd Streaming Allocator Connection SampleSink SurfaceSource \
  VideoInput FilterReports Reporter PerfMonitorProgram Windows Threads Waits Events Semaphores Mutexes \
  CriticalSections Interlocked ComInit LastError LogTest Kvenc Fuzz Programs
space := $(subst ,, )

.PHONY: all setup build demo test test-sanitize test-tsan fuzz soak bench clean

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Registers the module and the log server in the user's registry file and encodes.
demo: build
	@scripts/demo.sh $(BUILD)/bin $(DEMO_ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600 -LE soak

test-sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DKV_SANITIZE=ON -DKV_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 1200 -LE soak

# clang with libFuzzer; the whole project is built instrumented, the targets linked with libFuzzer.
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
FUZZ_LINK  = -fsanitize=address,undefined
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON \
	  -DKV_BENCH=OFF -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(FUZZ_LINK)" -DCMAKE_SHARED_LINKER_FLAGS="$(FUZZ_LINK)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(FUZZ_LINK)" $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer -include $(CURDIR)/scripts/tsan_clocks.h
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DKV_BENCH=OFF -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(TSAN_FLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(TSAN_FLAGS)" $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS) --timeout 1200 -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))\.'

# 100,000 frames through the filter with type changes, restarts, sub-picture and bit-rate
# changes; prints resident memory and fails when it grows past its bound after the warm-up.
soak: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -L soak --timeout 3600 -V

bench: build
	@scripts/bench.sh $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
