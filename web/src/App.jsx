import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { callCommand } from "./bridge.js";
import { buildInfoRows, buildInfoText } from "./buildInfo.js";
import { fileName } from "./format.js";
import { findSelected, keepSelection } from "./selection.js";
import { INITIAL_JOB, STATUS_CHECKING, stateLabelKey, statusLine } from "./status.js";
import { TEXTS } from "./texts.js";
import { AboutDialog } from "./view/AboutDialog.jsx";
import { ConfirmDialog } from "./view/ConfirmDialog.jsx";
import { Header } from "./view/Header.jsx";
import { ImageCard } from "./view/ImageCard.jsx";
import { ModeCard } from "./view/ModeCard.jsx";
import { SummaryCard } from "./view/SummaryCard.jsx";
import { TargetCard } from "./view/TargetCard.jsx";

export const JOB_STATUS_POLL_MS = 700;

export function App() {
  const [language, setLanguage] = useState("zh");
  const [devices, setDevices] = useState([]);
  const [selectedPath, setSelectedPath] = useState("");
  const [imagePath, setImagePath] = useState("");
  const [mode, setMode] = useState("raw");
  const [job, setJob] = useState(INITIAL_JOB);
  const [message, setMessage] = useState("");
  const [modal, setModal] = useState(null);
  const [buildInfo, setBuildInfo] = useState(null);
  // A ref, not state: a second press may come before the page renders again.
  const startPending = useRef(false);
  // The button that opened the dialog, taken from the press itself: not every
  // web view focuses a button that is clicked.
  const opener = useRef(null);

  const texts = TEXTS[language];
  const selectedDevice = findSelected(devices, selectedPath);
  const name = fileName(imagePath);
  const canStart = imagePath !== "" && selectedDevice !== undefined && !job.busy;
  const rows = buildInfoRows(buildInfo, texts);
  const status = statusLine({ message, job, language, deviceCount: devices.length });

  const fail = (failure) => setMessage(String(failure));

  // The overlay stops the pointer; inert also keeps the keyboard from
  // reaching the controls beneath an open dialog.
  const covered = modal !== null;

  const openDialog = (kind) => (event) => {
    opener.current = event.currentTarget;
    setModal(kind);
  };

  // Runs once the page beneath is no longer inert, whichever way the dialog
  // closed. A disabled opener (Start, once a job runs) cannot take focus.
  useLayoutEffect(() => {
    if (modal !== null || opener.current === null) return;
    opener.current.focus();
    opener.current = null;
  }, [modal]);

  const refreshDevices = () =>
    callCommand("list_devices").then((listed) => {
      setDevices(listed);
      // Applied to the choice that holds when the answer arrives, so a pick
      // made while the call was pending survives if the device is still listed.
      setSelectedPath((current) => keepSelection(listed, current));
      setMessage("");
    }, fail);

  const loadBuildInfo = () => callCommand("build_info").then(setBuildInfo, fail);

  // Polls do not wait for each other; whichever answer arrives last wins.
  const pollJobStatus = () => callCommand("job_status").then(setJob, fail);

  useEffect(() => {
    refreshDevices();
    loadBuildInfo();
    const timer = setInterval(pollJobStatus, JOB_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, []);

  const chooseImage = () =>
    callCommand("pick_image").then((picked) => {
      if (typeof picked === "string" && picked !== "") setImagePath(picked);
    }, fail);

  // The native side refuses a second start as busy, and that refusal would
  // then stay in red over a job that runs well; so the button stays usable
  // but sends nothing more until the answer is in.
  const startJob = () => {
    if (selectedDevice === undefined || startPending.current) return;
    startPending.current = true;
    const { path, name: deviceName, size } = selectedDevice;
    callCommand("start_job", {
      image: imagePath,
      device: { path, name: deviceName, size },
      mode,
      confirmation: path,
    })
      .finally(() => {
        startPending.current = false;
      })
      .then(
        () => {
          // Mirror the record the native side has just set, so a previous job's
          // error or full bar does not linger until the next poll answer.
          setJob({ busy: true, progress: 0, status: STATUS_CHECKING, error: false });
          setMessage("");
          setModal(null);
        },
        (failure) => {
          fail(failure);
          setModal(null);
        },
      );
  };

  const toggleLanguage = () => setLanguage((current) => (current === "zh" ? "en" : "zh"));

  const copyBuildInfo = () => {
    const text = buildInfoText(rows);
    // A web view without a clipboard throws instead of rejecting; both end
    // up in the status line.
    new Promise((resolve) => resolve(navigator.clipboard.writeText(text))).catch(fail);
  };

  return (
    <>
      <Header
        inert={covered}
        texts={texts}
        language={language}
        onToggleLanguage={toggleLanguage}
        onAbout={openDialog("about")}
      />
      <main class="layout" inert={covered}>
        <section class="left">
          <ImageCard texts={texts} imagePath={imagePath} name={name} busy={job.busy} onChoose={chooseImage} />
          <TargetCard
            texts={texts}
            devices={devices}
            selectedPath={selectedPath}
            selectedDevice={selectedDevice}
            busy={job.busy}
            onRefresh={refreshDevices}
            onSelect={setSelectedPath}
          />
          <ModeCard texts={texts} mode={mode} busy={job.busy} onMode={setMode} />
        </section>
        <SummaryCard
          texts={texts}
          imagePath={imagePath}
          name={name}
          selectedDevice={selectedDevice}
          mode={mode}
          job={job}
          stateKey={stateLabelKey(job)}
          status={status}
          canStart={canStart}
          onStart={openDialog("confirm")}
        />
      </main>
      {modal === "about" && (
        <AboutDialog texts={texts} rows={rows} onCopy={copyBuildInfo} onClose={() => setModal(null)} />
      )}
      {modal === "confirm" && (
        <ConfirmDialog
          texts={texts}
          selectedDevice={selectedDevice}
          name={name}
          onCancel={() => setModal(null)}
          onErase={startJob}
        />
      )}
    </>
  );
}
