import { hostKind } from "../support/host-bridge.js";
import { profileIoCases } from "../support/profile-io-cases.js";

profileIoCases(hostKind);
