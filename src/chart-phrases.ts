// The footer phrases of the chart view: a warm line under the chart, never the same one twice in
// a row (the previous pick survives restarts in local storage).
import { localizeUI } from "./i18n.js";

export type RandomSource = () => number;

export const CHART_PHRASES: readonly string[] = [
  "Одна красная свеча не отменяет весь твой рост.",
  "Коррекция — тоже часть пути.",
  "Не каждый день обязан закрываться в плюс.",
  "За каждой свечой — больше, чем число.",
  "Твой темп важнее чужого графика.",
  "Маленькие шаги тоже меняют траекторию.",
  "Пауза не обнуляет пройденный путь.",
  "Один день — только часть большой истории.",
  "Сегодняшний спад не определяет завтрашний день.",
  "Необязательно обновлять максимум каждый день.",
  "Ты больше, чем итог на графике.",
  "Тихие дни тоже заслуживают места в истории.",
  "Важное не всегда выглядит как большой скачок.",
  "За небольшим плюсом может стоять большая работа.",
  "Отдых тоже помогает двигаться дальше.",
  "У каждого участка пути свой ритм.",
  "На длинной дистанции видны даже маленькие перемены.",
  "Сохраняй моменты, к которым захочется вернуться.",
  "Можно начать новый день с небольшой победы.",
  "График хранит твою историю, а не выставляет оценку.",
].map((phrase) => localizeUI(phrase));

/** Uniformly one of the phrases other than the previous one (any of them when there is none). */
export function nextChartPhrase(previous: string | null, random: RandomSource = Math.random): string {
  const choices = CHART_PHRASES.filter((phrase) => phrase !== previous);
  return choices[Math.min(choices.length - 1, Math.floor(random() * choices.length))]!;
}
