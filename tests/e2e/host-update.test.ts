// Self-update in the real program under xvfb-run: a copy of kivo checks a local HTTPS release
// location (a test CA through the test-only setting), downloads a release signed by a key minisign
// makes here, installs it and ends; the swap script puts the release in its place and starts it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer, type Server } from "node:https";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import {
  eventually,
  KIVO,
  KivoDriver,
  processEnded,
  programEnvironment,
  windowTestSkip,
} from "../support/kivo-driver.js";

const FAKE_RELEASE = join(dirname(KIVO), "tests/kivo-fake-release");
const skip =
  windowTestSkip || (existsSync(FAKE_RELEASE) ? false : "needs build/host/tests/kivo-fake-release");
const RELEASE_PATH = "/releases/download/v2.1.0/Kivo_2.1.0_x86_64";

let scratch = "";
let server: Server | null = null;
const served = new Map<string, Buffer>();

function tool(command: string, ...args: string[]): void {
  execFileSync(command, args, { cwd: scratch, stdio: "ignore" });
}

/** A test CA and a certificate for 127.0.0.1 signed by it. */
function makeCertificates(): void {
  tool(
    "openssl",
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-days",
    "2",
    "-subj",
    "/CN=KivoTestCA",
    "-keyout",
    "ca.key",
    "-out",
    "ca.pem",
  );
  writeFileSync(join(scratch, "san.cnf"), "subjectAltName=IP:127.0.0.1\n");
  tool(
    "openssl",
    "req",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-subj",
    "/CN=127.0.0.1",
    "-keyout",
    "server.key",
    "-out",
    "server.csr",
  );
  tool(
    "openssl",
    "x509",
    "-req",
    "-days",
    "2",
    "-in",
    "server.csr",
    "-CA",
    "ca.pem",
    "-CAkey",
    "ca.key",
    "-CAcreateserial",
    "-extfile",
    "san.cnf",
    "-out",
    "server.pem",
  );
}

before(async () => {
  if (skip) return;
  scratch = await mkdtemp(join(tmpdir(), "kivo-update-"));
  makeCertificates();
  server = createServer(
    { key: readFileSync(join(scratch, "server.key")), cert: readFileSync(join(scratch, "server.pem")) },
    (request, response) => {
      const body = served.get(request.url ?? "");
      response.writeHead(body ? 200 : 404, { "content-type": "application/octet-stream" });
      response.end(body ?? "");
    },
  );
  await new Promise<void>((listening) => server!.listen(0, "127.0.0.1", listening));
});
after(async () => {
  await new Promise((closed) => (server ? server.close(closed) : closed(undefined)));
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

test(
  "check, download and install replace the running program with the signed release",
  { skip },
  async () => {
    const location = `https://127.0.0.1:${(server!.address() as AddressInfo).port}`;
    tool("minisign", "-G", "-W", "-p", "release.pub", "-s", "release.key");
    const release = join(scratch, "Kivo_2.1.0_x86_64");
    copyFileSync(FAKE_RELEASE, release);
    tool(
      "minisign",
      "-S",
      "-s",
      "release.key",
      "-m",
      release,
      "-x",
      `${release}.minisig`,
      "-t",
      "Kivo 2.1.0 linux-x86_64",
    );
    served.set(RELEASE_PATH, readFileSync(release));
    const manifest = {
      version: "2.1.0",
      notes: "Новое",
      platforms: {
        "linux-x86_64": {
          url: location + RELEASE_PATH,
          signature: readFileSync(`${release}.minisig`).toString("base64"),
        },
      },
    };
    served.set("/releases/latest/download/latest.json", Buffer.from(JSON.stringify(manifest)));

    const program = join(scratch, "program");
    const runtime = join(scratch, "runtime");
    mkdirSync(program);
    mkdirSync(runtime);
    const kivo = join(program, "kivo");
    copyFileSync(KIVO, kivo);
    const env = {
      ...programEnvironment(join(scratch, "data"), runtime),
      KIVO_RELEASE_LOCATION: location,
      KIVO_UPDATE_PUBLIC_KEY: readFileSync(join(scratch, "release.pub")).toString("base64"),
      KIVO_UPDATE_TEST_CA: join(scratch, "ca.pem"),
    };
    const driver = await KivoDriver.start(env, false, kivo);
    try {
      const ready = await eventually(
        () => driver.script("done(typeof window.desktop)"),
        (kind) => kind === "object",
      );
      assert.equal(ready, "object");
      const pid = await driver.programPid();
      const checked = (await driver.script("window.desktop.checkUpdate().then(done)")) as {
        state: string;
        targetVersion?: string;
      };
      assert.equal(checked.state, "available", JSON.stringify(checked));
      assert.equal(checked.targetVersion, "2.1.0");
      const downloaded = (await driver.script("window.desktop.downloadUpdate().then(done)")) as {
        state: string;
      };
      assert.equal(downloaded.state, "downloaded", JSON.stringify(downloaded));
      assert.deepEqual(readFileSync(join(program, `kivo.update-${pid}`)), readFileSync(release));

      const installed = (await driver.script("window.desktop.installUpdate().then(done)")) as {
        state: string;
      };
      assert.equal(installed.state, "installed", JSON.stringify(installed));
      assert.equal(
        await eventually(
          async () => processEnded(pid),
          (ended) => ended,
        ),
        true,
        "the program did not end",
      );
      assert.equal(
        await eventually(
          async () => existsSync(join(program, "fake-release.started")),
          (found) => found,
        ),
        true,
        "the release never started",
      );
      assert.deepEqual(readFileSync(kivo), readFileSync(release));
      const left = await eventually(
        async () =>
          readdirSync(join(runtime, "life.kivo.desktop")).filter((name) => name.startsWith("kivo-update-")),
        (names) => names.length === 0,
      );
      assert.deepEqual(left, [], "the swap script stayed");
      const programFiles = await eventually(
        async () => readdirSync(program).sort(),
        (names) => names.length === 2,
      );
      assert.deepEqual(programFiles, ["fake-release.started", "kivo"]);
    } finally {
      driver.stop();
    }
  },
);
