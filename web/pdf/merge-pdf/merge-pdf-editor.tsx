// Merge PDF's options: the files in merge order, each checked for its page count and lock, with
// passwords asked inline, skipping, moving and removing.

import { useEffect, useRef, useState, type PointerEvent, type ReactElement, type RefObject } from "react";
import { ArrowDown, ArrowUp, GripVertical, X } from "lucide-react";
import { fileKey } from "../../toolkit/names";
import { useBlocked } from "../../toolkit/use-blocked";
import type { ToolEditorProps, ToolOptions } from "../../toolkit/contract";
import { formatBytes } from "../../toolkit/format";
import { useLatest } from "../../toolkit/use-latest";
import { usePointerDrag } from "../../toolkit/use-pointer-drag";
import { mergeBlockingReason, mergeItemIds, mergeSummary, moveTarget, type MergeItem, type ProbeStatus } from "../page-editors";
import { useMergedOptions, useWarmPdfWorker, PasswordPrompt } from "../pdf-editor-shared";
import { closePdf } from "../../documents/pdfjs";
import { openPdfFile } from "../../documents/opened-pdf";
import { pagesWord } from "../pdf-tools-common";

export async function probePdf(file: File, password: string | undefined): Promise<ProbeStatus> {
  const given = typeof password === "string" && password !== "";
  try {
    const { doc, count, shown } = await openPdfFile(file, { password: given ? password : undefined, listPages: true });
    closePdf(doc);
    return { status: "ok", pages: count, ...(shown ? { shown } : {}) };
  } catch (failure) {
    if ((failure as { code?: string })?.code === "password") return { status: "password", wrong: given };
    return { status: "invalid" };
  }
}

function statusText(probe: ProbeStatus | undefined, skipped: boolean, size: number): string {
  if (!probe || probe.status === "checking") return "Checking…";
  if (probe.status === "ok") return `${probe.pages} ${pagesWord(probe.pages)} · ${formatBytes(size)}`;
  if (probe.status === "password") return skipped ? "Locked, skipped" : "Locked with a password";
  return "We can't read this file";
}

export default function MergePdfEditor(props: ToolEditorProps): ReactElement {
  const { files, options, onChange, disabled, onRemoveFile, onMoveFile, announce } = props;
  const update = useMergedOptions(options, onChange);
  const passwords = (options.passwords ?? {}) as Record<string, string>;
  const skip = new Set(Array.isArray(options.skip) ? (options.skip as string[]) : []);
  const { probes, reprobe } = useProbes(files, passwords);
  useWarmPdfWorker();
  const keys = files.map(fileKey);

  const unlock = async (file: File, password: string) => {
    const probe = await reprobe(file, password);
    if (!probe) return;
    if (probe.status === "ok") {
      update({ passwords: { ...((options.passwords ?? {}) as Record<string, string>), [fileKey(file)]: password } });
      announce?.(`${file.name} unlocked, ${probe.pages} ${pagesWord(probe.pages)}.`);
    } else if (probe.status === "password") {
      announce?.(`That password didn't open ${file.name}.`);
    }
  };

  const items: MergeItem[] = keys.map((key) => ({ key, skipped: skip.has(key), probe: probes.get(key) }));
  useBlocked(mergeBlockingReason(items), options, onChange);
  useShownPagesNoted(keys, probes, options.shownPages, update);

  const setSkipped = (key: string, skipped: boolean) => {
    const next = new Set(skip);
    if (skipped) next.add(key);
    else next.delete(key);
    update({ skip: [...next] });
  };

  const itemIds = mergeItemIds(keys);
  const moves = useMoves(files, itemIds, disabled, onMoveFile, announce);
  const anyPassword = items.some((item) => !item.skipped && passwords[item.key]);

  return (
    <section className="pdf-editor merge-editor">
      <div className="pdf-editor-head">
        <h3 className="section-label">Merge order</h3>
        <span className="pdf-editor-count">{mergeSummary(items)}</span>
      </div>
      <ol className="merge-list" aria-label="Files in merge order">
        {files.map((file, index) => (
          <MergeRow
            key={itemIds[index]!}
            file={file}
            index={index}
            count={files.length}
            item={items[index]!}
            id={itemIds[index]!}
            disabled={disabled}
            moves={moves}
            onRemove={() => onRemoveFile(index)}
            onUnlock={(password) => void unlock(file, password)}
            onSkip={(skipped) => setSkipped(items[index]!.key, skipped)}
          />
        ))}
      </ol>
      {files.length >= 2 && (
        <p className="pdf-editor-note">Drag the handles, or use the arrows, to set the order. The first file comes first.</p>
      )}
      {anyPassword && <p className="pdf-editor-note">The merged PDF won't need a password to open.</p>}
    </section>
  );
}

/**
 * Each file's page count and lock: each key probed once, one file at a time, in list order,
 * with the password already given for it; `reprobe` tries a file again with a new password and
 * gives nothing once the editor is gone.
 */
function useProbes(files: File[], passwords: Record<string, string>) {
  const [probes, setProbes] = useState<ReadonlyMap<string, ProbeStatus>>(new Map());
  const asked = useRef(new Set<string>());
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const setProbe = (key: string, probe: ProbeStatus) =>
    setProbes((previous) => new Map(previous).set(key, probe));

  const keyList = files.map(fileKey).join("\n");
  const passwordsRef = useRef(passwords);
  passwordsRef.current = passwords;
  const latestFiles = useLatest(files);
  useEffect(() => {
    const fresh = latestFiles.current.filter((file) => !asked.current.has(fileKey(file)));
    const unique = fresh.filter((file, i) => fresh.findIndex((f) => fileKey(f) === fileKey(file)) === i);
    if (unique.length === 0) return;
    for (const file of unique) {
      asked.current.add(fileKey(file));
      setProbe(fileKey(file), { status: "checking" });
    }
    void (async () => {
      for (const file of unique) {
        const probe = await probePdf(file, passwordsRef.current[fileKey(file)]);
        if (!live.current) return;
        setProbe(fileKey(file), probe);
      }
    })();
  }, [keyList, latestFiles]);

  const reprobe = async (file: File, password: string): Promise<ProbeStatus | undefined> => {
    const key = fileKey(file);
    setProbe(key, { status: "checking" });
    const probe = await probePdf(file, password);
    if (!live.current) return undefined;
    setProbe(key, probe);
    return probe;
  };
  return { probes, reprobe };
}

/** Notes in the options the pages each file showed, which the run must find in it. */
function useShownPagesNoted(
  keys: readonly string[],
  probes: ReadonlyMap<string, ProbeStatus>,
  noted: unknown,
  update: (changes: ToolOptions) => void,
): void {
  const listed = keys.flatMap((key) => {
    const probe = probes.get(key);
    return probe?.status === "ok" && probe.shown ? [[key, probe.shown] as const] : [];
  });
  const listedText = JSON.stringify(listed);
  useEffect(() => {
    const shownPages = Object.fromEntries(JSON.parse(listedText) as [string, string[]][]);
    if (JSON.stringify(noted ?? {}) !== JSON.stringify(shownPages)) update({ shownPages });
  }, [listedText, noted, update]);
}

interface Moves {
  rows: RefObject<(HTMLLIElement | null)[]>;
  arrows: RefObject<Map<string, HTMLButtonElement>>;
  moveBy: (index: number, direction: -1 | 1) => void;
  onHandleDown: (index: number) => (event: PointerEvent<HTMLSpanElement>) => void;
  handlers: ReturnType<typeof usePointerDrag<{ index: number }>>["handlers"];
}

/** Moving: the arrows, which keep the focus on the moved file's arrow, and the drag handle. */
function useMoves(
  files: File[],
  itemIds: readonly string[],
  disabled: boolean,
  onMoveFile: (from: number, to: number) => void,
  announce: ((text: string) => void) | undefined,
): Moves {
  const arrows = useRef(new Map<string, HTMLButtonElement>());
  const rows = useRef<(HTMLLIElement | null)[]>([]);
  const [focusAfterMove, setFocusAfterMove] = useState<string | null>(null);
  useEffect(() => {
    if (focusAfterMove) arrows.current.get(focusAfterMove)?.focus();
    setFocusAfterMove(null);
  }, [focusAfterMove]);

  const moveBy = (index: number, direction: -1 | 1) => {
    const to = moveTarget(index, direction, files.length);
    if (to === null) return;
    onMoveFile(index, to);
    announce?.(`${files[index]!.name} moved to position ${to + 1} of ${files.length}.`);
    const id = itemIds[index]!;
    const stillActive = moveTarget(to, direction, files.length) !== null;
    const which = stillActive ? direction : -direction;
    setFocusAfterMove(`${id}|${which}`);
  };

  const canDrag = files.length >= 2 && !disabled;
  const drag = usePointerDrag<{ index: number }>({
    anyButton: true,
    onMove: ({ state: current }, event) => {
      const middle = (row: HTMLLIElement | null | undefined) => {
        const r = row?.getBoundingClientRect();
        return r ? r.top + r.height / 2 : undefined;
      };
      const before = middle(rows.current[current.index - 1]);
      const after = middle(rows.current[current.index + 1]);
      if (before !== undefined && event.clientY < before) {
        onMoveFile(current.index, current.index - 1);
        current.index -= 1;
      } else if (after !== undefined && event.clientY > after) {
        onMoveFile(current.index, current.index + 1);
        current.index += 1;
      }
    },
    onEnd: (current) => {
      announce?.(`${files[current.index]?.name ?? ""} is now at position ${current.index + 1} of ${files.length}.`);
    },
  });
  const onHandleDown = (index: number) => (event: PointerEvent<HTMLSpanElement>) => {
    if (!canDrag) return;
    drag.begin(event, { index });
  };
  return { rows, arrows, moveBy, onHandleDown, handlers: drag.handlers };
}

interface MergeRowProps {
  file: File;
  index: number;
  count: number;
  item: MergeItem;
  id: string;
  disabled: boolean;
  moves: Moves;
  onRemove: () => void;
  onUnlock: (password: string) => void;
  onSkip: (skipped: boolean) => void;
}

/** One file of the list: its handle, place, name and status, its arrows, and its password or skip line. */
function MergeRow({ file, index, count, item, id, disabled, moves, onRemove, onUnlock, onSkip }: MergeRowProps): ReactElement {
  const locked = item.probe?.status === "password";
  return (
    <li className="merge-item" ref={(element) => void (moves.rows.current[index] = element)} data-status={item.probe?.status ?? "checking"}>
      <div className="merge-item-row">
        <span
          className="merge-handle"
          title="Drag to reorder"
          aria-hidden="true"
          onPointerDown={moves.onHandleDown(index)}
          {...moves.handlers}
        >
          <GripVertical size={16} />
        </span>
        <span className="merge-position">{index + 1}</span>
        <span className="merge-name">{file.name}</span>
        <span className="merge-status">{statusText(item.probe, item.skipped, file.size)}</span>
        {([-1, 1] as const).map((direction) => (
          <button
            key={direction}
            type="button"
            className="icon-button focus-ring"
            aria-label={`Move ${file.name} ${direction < 0 ? "up" : "down"}`}
            disabled={disabled || moveTarget(index, direction, count) === null}
            ref={(element) => {
              const name = `${id}|${direction}`;
              if (element) moves.arrows.current.set(name, element);
              else moves.arrows.current.delete(name);
            }}
            onClick={() => moves.moveBy(index, direction)}
          >
            {direction < 0 ? <ArrowUp size={16} aria-hidden="true" /> : <ArrowDown size={16} aria-hidden="true" />}
          </button>
        ))}
        <button
          type="button"
          className="icon-button focus-ring"
          aria-label={`Remove ${file.name}`}
          disabled={disabled}
          onClick={onRemove}
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      {locked && !item.skipped && item.probe?.status === "password" && (
        <PasswordPrompt
          fileName={file.name}
          wrong={item.probe.wrong}
          disabled={disabled}
          onSubmit={onUnlock}
          extra={
            <button type="button" className="card-text-button focus-ring" onClick={() => onSkip(true)}>
              Skip this file
            </button>
          }
        />
      )}
      {item.skipped && (
        <p className="merge-skipped">
          This file will be left out of the merged PDF.{" "}
          <button type="button" className="card-text-button focus-ring" onClick={() => onSkip(false)}>
            Include it
          </button>
        </p>
      )}
    </li>
  );
}
