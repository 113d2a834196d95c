// The few members of the lunar converter the day labels read.
declare module 'lunar-javascript' {
  export class Lunar {
    getYear(): number
    /** The lunar month, negative for a leap month. */
    getMonth(): number
    getDay(): number
    getDayInChinese(): string
    /** The solar term that falls on this day, or "". */
    getJieQi(): string
  }
  export class Solar {
    static fromYmd(year: number, month: number, day: number): Solar
    getLunar(): Lunar
  }
  export class LunarMonth {
    /** `month` negative for a leap month. */
    static fromYm(lunarYear: number, month: number): LunarMonth | null
    getDayCount(): number
  }
}
