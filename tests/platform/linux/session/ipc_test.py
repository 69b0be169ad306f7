#!/usr/bin/python3
"""The bridge between a page of the app's scheme and the native side, through the real web view:
answers, failure strings, argument errors, facilities, member order, a long answer in pieces (also
as its JSON text in a Blob read from the app's scheme, a failed piece, a refused command, a piece
refused to a frame of another origin), a forged origin, native events (delivery, unlisten, a
coalesced burst, none for a frame of another origin) and a refused navigation.

    ipc_test.py PATH/TO/corvana_ipc_probe [BYTES [ascii]]

BYTES is the long answer's size (20 MiB by default), of mixed one- to four-byte characters, or of
ASCII like a Base64 answer. PROBE_WAV_SECONDS in the environment sets the length of the recording
read through read_audio_file (300 s by default). For both, the time the page waited, the longest
stall of the window's main loop and the peak memory of each process are printed."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app import App  # noqa: E402
from checks import Checks  # noqa: E402
from session import Desktop  # noqa: E402

binary = sys.argv[1]
size = sys.argv[2] if len(sys.argv) > 2 else str(20 << 20)
ascii_only = len(sys.argv) > 3 and sys.argv[3] == "ascii"
checks = Checks()
with Desktop() as desktop:
    app = App(desktop, binary, env={"PROBE_BIG_BYTES": size, "PROBE_ASCII": "1" if ascii_only else "0",
                                    "PROBE_WAV_SECONDS": os.environ.get("PROBE_WAV_SECONDS", "300")})
    code = app.wait_exit(timeout=240)
    checks.equal("probe finished the page and exited with 0", code, 0)
    data = os.path.join(desktop.env["XDG_DATA_HOME"], "dev.corvana.CorvanaIpcProbe")
    try:
        with open(os.path.join(data, "ipc-result.json")) as f:
            results = json.load(f)
        with open(os.path.join(data, "navigation.json")) as f:
            navigation = json.load(f)
    except OSError as error:
        print(app.log())
        sys.exit(f"no results: {error}")
    checks.equal("bridge defined", results["bridge"], "function")
    checks.equal("bridge cannot be replaced by the page", results["bridgeKept"], True)
    checks.equal("list_recordings answers with the probe's recording",
                 [(r["name"], r["size_bytes"]) for r in results["listRecordings"]],
                 [("probe_tone.wav", 44 + int(os.environ.get("PROBE_WAV_SECONDS", "300")) * 32000)])
    checks.equal("is_recording answers false", results["isRecording"], False)
    checks.equal("failure rejects with its code and text, and reads as its text", results["stopRecording"],
                 {"type": "object", "code": "not_recording", "text": "Not currently recording", "shown": "Not currently recording"})
    checks.equal("unknown name rejected", results["unknownName"],
                 {"type": "object", "code": "unknown_command", "text": "Command no_such_command not found", "shown": "Command no_such_command not found"})
    checks.true("wrong argument type rejected naming the key", "path" in results["wrongArgument"].get("text", ""),
                results["wrongArgument"])
    checks.equal("platform", results["platform"], "linux")
    checks.equal("gemini base url", results["geminiBaseUrl"], "https://generativelanguage.googleapis.com")
    checks.equal("store keeps member order", results["storeKeys"], ["zeta", "alpha", "mid"])
    checks.true("store refuses paths", "resolved" not in results["storeBadName"])
    checks.true("file links are not opened", "resolved" not in results["openFileUrl"])
    checks.equal("a call claiming another origin is refused", results["forgedOrigin"].get("text"),
                 "Calls are only accepted from corvana://localhost")
    checks.equal("long answer arrives intact", results["bigIntact"], True)
    checks.equal("a long answer's JSON text arrives intact as a Blob", results["bigBlobIntact"], True)
    checks.equal("a short answer's JSON text as a Blob", results["smallBlob"], "false")
    checks.equal("a failure as a Blob rejects with its code and text", results["blobFailure"],
                 {"type": "object", "code": "not_recording", "text": "Not currently recording", "shown": "Not currently recording"})
    checks.equal("a failed piece rejects the Blob with the native text", results["pieceFailure"],
                 {"type": "object", "code": "internal", "text": "No answer piece 1 of 999999", "shown": "No answer piece 1 of 999999"})
    checks.equal("a path the command refuses is refused as a Blob with the command's text",
                 [results["missingFileBlob"], results["missingFile"]],
                 [{"type": "object", "code": "io", "text": f"Failed to open file {results['missingPath']}: No such file or directory", "shown": f"Failed to open file {results['missingPath']}: No such file or directory"}] * 2)
    checks.equal("a file outside the recordings folder is not read", results["outsideFile"],
                 {"type": "object", "code": "io", "text": "Failed to open file /nonexistent/probe.wav: Not a recording in the recordings folder", "shown": "Failed to open file /nonexistent/probe.wav: Not a recording in the recordings folder"})
    checks.true("a frame of another origin is not given a piece of a long answer",
                "failed" in results["frameFetches"][0], results["frameFetches"])
    checks.true("a no-cors request of a frame takes no piece either",
                results["frameFetches"][1] == {"got": 0} or "failed" in results["frameFetches"][1], results["frameFetches"])
    checks.equal("the page still gets the answer whose piece the frame asked for", results["answerAfterFrame"], True)
    checks.equal("a sandboxed frame claiming the app's origin is not answered", results["frameCall"],
                 {"text": "Calls are only accepted from corvana://localhost"})
    checks.equal("concurrent calls each get their answer", results["concurrent"], [False] * 5)
    checks.equal("the window's main loop runs on while a command runs", results["mainLoopRunsDuringCommands"], True)
    checks.equal("a recording read through read_audio_file arrives whole", results["wavIntact"], True)
    checks.equal("read_audio_file's JSON text as a Blob is the text of the answer", results["wavBlobIntact"], True)
    checks.equal("navigation to another origin refused", navigation["href"], "corvana://localhost/index.html")
    checks.equal("an event sent natively reaches the page's listener", results["eventsSeen"],
                 [{"path": "/r/ü.wav", "error": "gone"}])
    checks.equal("no event after unlisten", results["eventsAfterUnlisten"], 0)
    checks.equal("a burst ends with its newest event", results["burstLast"], 9999)
    checks.true("a burst of 10,000 arrives coalesced", 1 <= results["burstDeliveries"] < 10000,
                results["burstDeliveries"])
    checks.equal("coalesced events keep their order", results["burstInOrder"], True)
    checks.equal("the main loop runs on after a burst", results["mainLoopRunsAfterBurst"], True)
    checks.equal("a frame of another origin has no bridge and gets no event",
                 results["frame"], {"origin": "null", "bridge": "undefined", "caught": []})
    peaks = [line for line in app.log().splitlines() if line.startswith("peak_rss")]
    kind = "ASCII" if ascii_only else "mixed UTF-8"
    print(f"# {int(results['bigBytes']) / 2**20:.0f} MiB {kind} answer: {results['bigMilliseconds']} ms in the page, "
          f"main loop stalled at most {results['bigStallMilliseconds']} ms", flush=True)
    print(f"# read_audio_file, {results['wavBase64Bytes'] / 1e6:.1f} MB of Base64: {results['wavMilliseconds']} ms "
          f"in the page, main loop stalled at most {results['wavStallMilliseconds']} ms", flush=True)
    print(f"# 10,000 events in a burst: {results['burstDeliveries']} reached the listener, main loop stalled at "
          f"most {results['burstStallMilliseconds']} ms", flush=True)
    print("# " + "; ".join(peaks), flush=True)
    if checks.failed:
        print(app.log())
checks.finish()
